#include <kxnet/frame.h>

#include "support/heap_watch.h"
#include "support/scripted_node.h"

#include <kxbase/limits.h>
#include <kxcore/property_list.h>
#include <kxcore/property_values.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

namespace {

using kx_test::error_of;
using kx_test::text_of;
using kxbase::es::arg;
using kxp::e_packet_type;
using kxp::packet;
using testing::HasSubstr;

std::string bytes(std::string_view hex) {
    std::string result;
    std::string digits;
    for (char const c : hex) {
        if (c != ' ') digits += c;
        if (digits.size() != 2) continue;
        result += static_cast<char>(std::stoi(digits, nullptr, 16));
        digits.clear();
    }
    return result;
}

kxbase::ptr_refcount<packet> decoded(std::string const& payload) {
    return kxnet::decode_packet(std::as_bytes(std::span(payload)));
}

/// A frame's bytes without the length.
std::string payload_of(packet const& of) {
    return text_of(kxnet::frame(of)).substr(kxnet::frame_head_size);
}

packet numbered(packet of, std::uint32_t number) {
    of.set_request_number(number);
    return of;
}

packet login() {
    packet made(2, "admin.login");
    made.set_property("username", "ann");
    made.set_property("password", "a9993e364706816aba3e25717850c26c9cd0d89d");
    return numbered(made, 1);
}

// The bytes that docs/protocol.md shows.
constexpr std::string_view login_bytes =
    "00 00 00 53 02 00 00 00 01 0B 61 64 6D 69 6E 2E 6C 6F 67 69 6E C2"
    "00 08 70 61 73 73 77 6F 72 64 68 61 39 39 39 33 65 33 36 34 37 30 36 38 31 36 61 62 61 33 65 32 35 37 31 37 38 35"
    "30 63 32 36 63 39 63 64 30 64 38 39 64"
    "00 08 75 73 65 72 6E 61 6D 65 43 61 6E 6E";
constexpr std::string_view refusal_bytes = "00 00 00 2A 01 00 00 00 01 0B 61 64 6D 69 6E 2E 6C 6F 67 69 6E C1"
                                           "00 05 65 72 72 6F 72 50 75 6E 6B 6E 6F 77 6E 20 61 63 63 6F 75 6E 74 21";
constexpr std::string_view event_bytes = "00 00 00 20 03 00 00 00 00 13 63 6C 75 73 74 65 72 2E 6A 6F 62 2E 72 65 6D 6F"
                                         "76 65 64 C1 00 02 69 64 41 37";

packet removal() {
    packet made(e_packet_type::event, "cluster.job.removed");
    made.set_property("id", "7");
    return made;
}

TEST(frame, has_the_bytes_that_the_protocol_is_described_with) {
    EXPECT_EQ(text_of(kxnet::frame(login())), bytes(login_bytes));
    EXPECT_EQ(text_of(kxnet::frame(login().make_error_reply("unknown account!"))), bytes(refusal_bytes));
    EXPECT_EQ(text_of(kxnet::frame(removal())), bytes(event_bytes));
}

TEST(frame, is_read_from_the_bytes_that_the_protocol_is_described_with) {
    std::string const all = bytes(login_bytes) + bytes(refusal_bytes) + bytes(event_bytes);
    kxnet::frame_reader reader;
    std::copy_n(std::as_bytes(std::span(all)).begin(), all.size(), reader.space().begin());
    reader.commit(all.size());
    std::vector<kxbase::ptr_refcount<packet>> read;
    while (auto const payload = reader.next())
        read.push_back(kxnet::decode_packet(*payload));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[0]->is(e_packet_type::request));
    EXPECT_EQ(read[0]->get_name(), "admin.login");
    EXPECT_EQ(read[0]->get_request_number(), 1u);
    EXPECT_EQ(read[0]->get_properties().get_string_value("username"), "ann");
    EXPECT_TRUE(read[1]->is(e_packet_type::reply));
    EXPECT_EQ(read[1]->get_properties().get_string_value("error"), "unknown account!");
    EXPECT_TRUE(read[2]->is(e_packet_type::event));
    EXPECT_EQ(read[2]->get_properties().get_string_value("id"), "7");
}

TEST(frame, comes_back_equal) {
    packet large(2, "job");
    large.set_property("blob", kx_test::blob_of(300'000));
    large.set_property("text", std::string(100'000, 't'));
    packet const packets[] = {login(),
                              login().make_reply(),
                              removal(),
                              numbered(large, 0xffffffff),
                              numbered(packet(1, ""), 5),
                              numbered(packet(2, std::string(255, 'n')), 6)};
    for (packet const& sent : packets) {
        auto const read = decoded(payload_of(sent));
        EXPECT_EQ(read->get_type(), sent.get_type());
        EXPECT_EQ(read->get_name(), sent.get_name());
        EXPECT_EQ(read->get_request_number(), sent.get_request_number());
        EXPECT_TRUE(read->get_properties() == sent.get_properties()) << sent.get_name();
    }
}

TEST(frame, may_bear_another_number_than_its_packet) {
    EXPECT_EQ(decoded(text_of(kxnet::frame(login(), 99)).substr(4))->get_request_number(), 99u);
}

TEST(frame, refuses_what_could_not_be_read_back) {
    packet deep(2, "x");
    auto tree = kxbase::make_refcount<kxcore::properties>();
    for (int i = 0; i != 200; ++i)
        tree = kxbase::make_refcount<kxcore::properties>("a", tree);
    deep.set_property("a", kxbase::ptr_refcount<kxcore::property>(tree));
    packet braces(2, "x");
    braces.set_property("a{b}", "x");
    struct refusal {
        packet refused;
        char const* reason;
    };
    refusal const refusals[] = {
        {numbered(packet(0, "zero"), 1), "packet \"zero\" cannot be sent: its type is none of"},
        {numbered(packet(4, "four"), 1), "its type is none of"},
        {packet(2, "unnumbered"), "have number 0"},
        {packet(1, "unnumbered"), "have number 0"},
        {numbered(packet(3, "numbered"), 1), "have number 0"},
        {numbered(packet(2, std::string(256, 'n')), 1), "its name has more than 255 bytes"},
        {numbered(packet(2, "\xff"), 1), "its name is not of valid UTF-8"},
        {numbered(deep, 1), "limit nesting"},
        {numbered(braces, 1), "packet \"x\" cannot be sent: "},
    };
    for (refusal const& each : refusals)
        EXPECT_THAT(error_of<arg>([&] { kxnet::frame const made(each.refused); }), HasSubstr(each.reason));
}

TEST(frame, shows_no_part_of_a_secret_in_a_name_that_it_cuts) {
    std::string const name = std::string(40, 'x') + " ftp://me:g3heim" + std::string(100, 'y') + "@host/";
    EXPECT_EQ(error_of<arg>([&] { kxnet::frame const made(numbered(packet(0, name), 1)); }),
              "packet \"" + std::string(40, 'x') +
                  " ftp://me:***@host/\" cannot be sent: its type is none of 1 (reply), 2 (request), 3 (event)");
}

TEST(frame, holds_as_many_bytes_as_the_limit_and_not_one_more) {
    kxbase::limits limits = kxbase::current_limits();
    std::size_t const size = text_of(kxnet::frame(login())).size() - kxnet::frame_head_size;
    limits.frame = size;
    {
        kxbase::scoped_limits const scope(limits);
        EXPECT_EQ(kxnet::frame(login()).size(), size + kxnet::frame_head_size);
    }
    limits.frame = size - 1;
    kxbase::scoped_limits const scope(limits);
    EXPECT_THAT(error_of<arg>([] { kxnet::frame const made(login()); }), HasSubstr("limit frame"));
}

TEST(frame, holds_as_many_values_as_the_limit_and_not_one_more) {
    auto const list = kxbase::make_refcount<kxcore::property_list>();
    for (int i = 0; i != 19'999; ++i)
        list->push_back(kxcore::property_bool::create(true));
    packet many(2, "x");
    many.set_property("list", kxbase::ptr_refcount<kxcore::property>(list));
    many.set_request_number(1);
    kxbase::limits limits = kxbase::current_limits();
    limits.frame = 20'000 * kxbase::bytes_per_value;
    std::string payload;
    {
        kxbase::scoped_limits const scope(limits);
        payload = payload_of(many);
        EXPECT_TRUE(decoded(payload)->get_properties() == many.get_properties());
    }
    --limits.frame;
    kxbase::scoped_limits const scope(limits);
    EXPECT_EQ(error_of<arg>([&] { kxnet::frame const made(many); }),
              "packet \"x\" cannot be sent: it holds more than 19999 values (limit frame)");
    EXPECT_EQ(error_of<arg>([&] { static_cast<void>(decoded(payload)); }),
              "no packet: network encoding, byte 14: expected at most 19999 values in all (limit frame), found more");
}

TEST(frame, takes_little_more_memory_than_its_bytes) {
    auto const list = kxbase::make_refcount<kxcore::property_list>();
    for (int i = 0; i != 2000; ++i)
        list->push_back(kxbase::make_refcount<kxcore::property_string>(std::string(2000, 'x')));
    packet large(2, "job");
    large.set_property("small", kxbase::ptr_refcount<kxcore::property>(list));
    large.set_property("large", std::string(8'000'000, 'y'));
    large.set_request_number(1);
    kx_test::heap_watch const watch;
    kxnet::frame const made(large);
    EXPECT_GT(made.size(), 12'000'000u);
    EXPECT_LE(watch.bytes(), made.size() + (std::size_t{1} << 20));
}

TEST(decode_packet, refuses_every_part_of_a_packet) {
    std::string const whole = payload_of(login());
    for (std::size_t size = 0; size != whole.size(); ++size)
        EXPECT_THAT(error_of<arg>([&] { static_cast<void>(decoded(whole.substr(0, size))); }),
                    HasSubstr("no packet: "));
    EXPECT_THAT(error_of<arg>([&] { static_cast<void>(decoded(whole + 'x')); }), HasSubstr("expected the end"));
}

TEST(decode_packet, takes_the_values_off_those_that_there_may_be) {
    std::string const text = payload_of(login());
    auto const payload = std::as_bytes(std::span(text));
    std::size_t left = 3;
    EXPECT_TRUE(kxnet::decode_packet(payload, left));
    EXPECT_EQ(left, 1u);
    EXPECT_THAT(error_of<arg>([&] { static_cast<void>(kxnet::decode_packet(payload, left)); }),
                HasSubstr("expected at most 1 values in all (limit frame), found more"));
    EXPECT_EQ(left, 1u);
}

TEST(decode_packet, refuses_what_does_not_go_together) {
    struct refusal {
        char const* payload;
        char const* reason;
    };
    refusal const refusals[] = {
        {"00 00 00 00 01 00 C0", "its type is 0"},
        {"04 00 00 00 01 00 C0", "its type is 4"},
        {"02 00 00 00 00 00 C0", "its type is 2 and its number 0"},
        {"01 00 00 00 00 00 C0", "its type is 1 and its number 0"},
        {"03 00 00 00 01 00 C0", "its type is 3 and its number 1"},
        {"02 00 00 00 01 05 C0", "its name is cut off"},
        {"02 00 00 00 01 01 FF C0", "its name is not of valid UTF-8"},
        {"02 00 00 00 01 00 E0", "expected a tree"},
        {"02 00 00 00 01 00 FF", "no packet"},
    };
    for (refusal const& each : refusals)
        EXPECT_THAT(error_of<arg>([&] { static_cast<void>(decoded(bytes(each.payload))); }), HasSubstr(each.reason));
}

/// Hands bytes to a reader in pieces of a size, and gives the payloads that come out.
std::vector<std::string> read_in_pieces(std::string const& all, std::size_t piece) {
    kxnet::frame_reader reader;
    std::vector<std::string> payloads;
    for (std::size_t at = 0; at < all.size();) {
        std::span<std::byte> const room = reader.space();
        EXPECT_FALSE(room.empty());
        std::size_t const size = std::min({piece, room.size(), all.size() - at});
        std::copy_n(std::as_bytes(std::span(all)).begin() + static_cast<std::ptrdiff_t>(at), size, room.begin());
        reader.commit(size);
        at += size;
        while (auto const payload = reader.next())
            payloads.push_back(text_of(*payload));
    }
    return payloads;
}

TEST(frame_reader, cuts_the_same_payloads_from_pieces_of_any_size) {
    packet large(2, "large");
    large.set_property("a", std::string(50'000, 'a'));
    std::vector<packet> const packets = {login(), removal(),          numbered(large, 2),
                                         login(), numbered(large, 3), removal()};
    std::string all;
    std::vector<std::string> expected;
    for (packet const& each : packets) {
        all += text_of(kxnet::frame(each));
        expected.push_back(payload_of(each));
    }
    for (std::size_t const piece : {1u, 2u, 3u, 7u, 100u, 4096u, 16'383u, 16'384u, 1'000'000u})
        EXPECT_EQ(read_in_pieces(all, piece), expected) << piece;
}

void put(kxnet::frame_reader& reader, std::string const& text) {
    std::copy_n(std::as_bytes(std::span(text)).begin(), text.size(), reader.space().begin());
    reader.commit(text.size());
}

TEST(frame_reader, refuses_lengths_that_no_packet_has) {
    for (char const* const length : {"00 00 00 00", "00 00 00 06", "04 00 00 01", "FF FF FF FF"}) {
        kxnet::frame_reader reader;
        put(reader, bytes(length));
        EXPECT_THAT(error_of<arg>([&] { static_cast<void>(reader.next()); }), HasSubstr("a frame of ")) << length;
    }
    kxnet::frame_reader reader;
    put(reader, bytes("04 00 00 01"));
    EXPECT_THAT(error_of<arg>([&] { static_cast<void>(reader.next()); }), HasSubstr("(limit frame)"));
}

TEST(frame_reader, has_a_limit_of_its_own_below_the_limit_frame) {
    std::string const frame = text_of(kxnet::frame(removal()));
    std::size_t const length = frame.size() - kxnet::frame_head_size;
    kxnet::frame_reader reader;
    reader.set_limit(length);
    put(reader, frame + frame);
    EXPECT_TRUE(reader.next());
    reader.set_limit(length - 1);
    EXPECT_EQ(error_of<arg>([&] { static_cast<void>(reader.next()); }),
              "a frame of 32 bytes, at most 31 are allowed (limit frame)");
    reader.set_limit(0);
    EXPECT_TRUE(reader.next());
    reader.set_limit(std::size_t{1} << 40);
    put(reader, bytes("04 00 00 01"));
    EXPECT_EQ(error_of<arg>([&] { static_cast<void>(reader.next()); }),
              "a frame of 67108865 bytes, at most 67108864 are allowed (limit frame)");
}

TEST(frame_reader, takes_no_memory_for_what_a_length_claims) {
    kx_test::heap_watch const watch;
    kxnet::frame_reader reader;
    put(reader, bytes("04 00 00 00 02"));
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.space().empty());
    EXPECT_LT(watch.bytes(), 100'000u);
}

TEST(frame_reader, knows_which_reply_is_under_way) {
    std::string const reply = text_of(kxnet::frame(numbered(packet(1, "x"), 0x01020304)));
    for (std::size_t size = 0; size != reply.size(); ++size) {
        kxnet::frame_reader reader;
        put(reader, reply.substr(0, size));
        EXPECT_FALSE(reader.next());
        EXPECT_EQ(reader.reply_under_way(), size < 9 ? 0u : 0x01020304u) << size;
        EXPECT_EQ(reader.under_way(), size);
    }
    kxnet::frame_reader reader;
    put(reader, text_of(kxnet::frame(login())).substr(0, 20));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.reply_under_way(), 0u);
}

TEST(frame_reader, survives_random_bytes) {
    std::mt19937 random(7);
    std::string const sound = text_of(kxnet::frame(login())) + text_of(kxnet::frame(removal()));
    int refused = 0;
    for (int round = 0; round != 2000; ++round) {
        std::string damaged = sound;
        for (int i = 0; i != 3; ++i)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        try {
            for (std::string const& payload : read_in_pieces(damaged, 1 + random() % 50))
                static_cast<void>(decoded(payload));
        } catch (arg const&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 1000);
}

} // namespace
