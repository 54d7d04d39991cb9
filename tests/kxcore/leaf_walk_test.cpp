#include "leaf_walk.h"
#include "model_samples.h"

#include <kxbase/errors.h>

#include <gtest/gtest.h>

namespace kxcore::detail {
namespace {

using namespace samples;

TEST(leaf_walk, stops_at_leaves_and_at_empty_containers) {
    property_handle const value =
        tree({{"a", text("1")}, {"b", list({list({}), tree({{"x", text("2")}})})}, {"c", tree({})}});
    std::string seen;
    for (leaf_walk walk(*value); walk.next();) {
        seen += std::string(walk.path()) + ':' + std::string(property_kind_name(walk.value().kind())) + ' ';
        EXPECT_EQ(walk.handle().get(), &walk.value());
    }
    EXPECT_EQ(seen, "a:string b[0]:list b[1]{x}:string c:properties ");
    leaf_walk over_a_leaf(*text("x"));
    EXPECT_FALSE(over_a_leaf.next());
}

TEST(leaf_walk, refuses_what_could_not_be_read_back_when_asked_to) {
    kxbase::limits limits = kxbase::current_limits();
    limits.nesting = 2;
    limits.key = 3;
    auto const message_of = [&](property_handle const& value) -> std::string {
        try {
            for (leaf_walk walk(*value, &limits); walk.next();) {
            }
        } catch (kxbase::es::arg const& error) {
            return error.message();
        }
        return "no error";
    };
    EXPECT_EQ(message_of(tree({{"abc", tree({{"b", text("1")}})}})), "no error");
    EXPECT_EQ(message_of(tree({{"a", tree({{"b", list({text("1")})}})}})),
              "nesting deeper than 2 levels (limit nesting) at 'a{b}[0]'");
    EXPECT_EQ(message_of(tree({{"a", tree({{"abcd", text("1")}})}})), "the key at 'a{abcd}' is too long (limit key)");
    EXPECT_EQ(message_of(tree({{"]", text("1")}})), "the key at ']' holds one of { } [ ]");
}

TEST(shown_path, is_the_beginning_without_a_part_of_a_secret) {
    EXPECT_EQ(shown_path("a{b}[0]"), "a{b}[0]");
    EXPECT_EQ(shown_path("abc", 3), "abc");
    EXPECT_EQ(shown_path("abcd", 3), "abc...");
    EXPECT_EQ(shown_path("{x ftp://me:g3heim@host/}", 14), "{x ftp://me:**...");
}

} // namespace
} // namespace kxcore::detail
