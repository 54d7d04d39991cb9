// kx status, and nodes that do not do what nodes do.

#include "devnode_client.h"
#include "kx_run.h"

#include "support/scripted_node.h"

#include <kxcore/property_list.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace {

using kx_test::operator+; // NOLINT(misc-unused-using-decls): it is used; the check does not know operators
using kx_test::devnode_process;
using kx_test::finalized_job;
using kx_test::logged_in;
using kx_test::run_kx;
using kx_test::scratch_folder;
using kx_test::strings;
using kx_test::submitted;
using testing::IsEmpty;
using testing::MatchesRegex;

/// A node that takes each login, and does something then.
kx_test::test_node::behaviour after_login(std::function<void(kxnet::packet_stream&)> const& then) {
    return [then](kxnet::packet_stream& client) {
        client.send(client.receive(kxnet::no_deadline)->make_reply(), 0);
        then(client);
    };
}

void wait_for_end(kxnet::packet_stream& client) {
    static_cast<void>(client.receive(kxnet::no_deadline));
}

kx_test::kx_result status_of(std::string const& port, strings const& more = {}, std::string const& timeout = "20") {
    scratch_folder const folder;
    std::string const password = folder.write("password", "b\n");
    std::filesystem::permissions(password, std::filesystem::perms::owner_read);
    return run_kx(strings{"status", "--to", "localhost:" + port, "--user", "a", "--password-file", password,
                          "--timeout", timeout} +
                  more);
}

kxcore::property_handle text(std::string const& value) {
    return kxbase::make_refcount<kxcore::property_string>(value);
}

TEST(kx_status, lists_jobs_in_the_order_of_their_ids) {
    devnode_process const node;
    for (auto const& [id, name] : {std::pair{"b", "News"}, {"a", "Weather"}})
        ASSERT_EQ(submitted(*logged_in(node), *finalized_job(name), id), id);
    auto const listed = run_kx(
        {"status", "--to", node.address(), "--user", kx_test::node_user, "--password-file", node.password_file()});
    EXPECT_EQ(listed.out, "a  waiting  Weather\nb  waiting  News\n");
    EXPECT_THAT(listed.err, IsEmpty());
}

TEST(kx_status, tells_of_a_node_that_does_not_tell_of_its_jobs) {
    kx_test::test_node const node(after_login(wait_for_end));
    auto const result = status_of(node.port(), {}, "5");
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, "kx: localhost:" + node.port() + ": the node does not tell of its jobs in time\n");
}

TEST(kx_status, takes_a_state_that_cannot_be_read_for_none) {
    kx_test::test_node const node(after_login([](kxnet::packet_stream& client) {
        kxp::packet state(kxp::e_packet_type::event, "cluster.state");
        state.set_property("jobs", "none");
        client.send(state, 0);
        wait_for_end(client);
    }));
    auto const result = status_of(node.port(), {}, "5");
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err,
              "kx: warning: event \"cluster.state\" dropped: member 'jobs' is of kind string; expected kind list\n"
              "kx: localhost:" +
                  node.port() + ": the node does not tell of its jobs in time\n");
}

TEST(kx_status, tells_of_a_node_that_goes_meanwhile) {
    kx_test::test_node const node(after_login([](kxnet::packet_stream&) {}));
    auto const result = status_of(node.port());
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_THAT(result.err, MatchesRegex("kx: localhost:[0-9]+: .*:" + node.port() + " has closed the connection\n"));
}

/// What kx lists of a node with one job.
kx_test::kx_result listed(std::string const& id, std::string const& status, std::string const& name,
                          strings const& more = {}) {
    kx_test::test_node const node(after_login([&](kxnet::packet_stream& client) {
        auto job = kxbase::make_refcount<kxcore::properties>();
        job->set_property("id", text(id));
        job->set_property("status", text(status));
        job->set_property("name", text(name));
        auto jobs = kxbase::make_refcount<kxcore::property_list>();
        jobs->push_back(job);
        kxp::packet state(kxp::e_packet_type::event, "cluster.state");
        state.set_property("jobs", jobs);
        client.send(state, 0);
        wait_for_end(client);
    }));
    return status_of(node.port(), more);
}

TEST(kx_status, prints_no_control_characters_of_a_node) {
    auto const result = listed("7\n8", "\u202enoise", "\u009b2J\x1b[2J\u2028");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "7\\n8  \\u{202E}noise  \\u{009B}2J\\x1B[2J\\u{2028}\n");
}

TEST(kx_status, shows_no_secret_of_a_url_in_id_status_and_name) {
    std::string const id = "ftp://id:g3heim@host/";
    std::string const status = "waits for http://host/?token=g3heim now";
    std::string const name = "of ftp://me:g3heim@host/";
    auto const result = listed(id, status, name);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "ftp://id:***@host/  waits for http://host/?token=*** now  of ftp://me:***@host/\n");
    EXPECT_EQ(listed(id, status, name, {"--json"}).json()["jobs"],
              nlohmann::json::parse(R"([{"id": "ftp://id:***@host/", "name": "of ftp://me:***@host/",
                                         "status": "waits for http://host/?token=*** now"}])"));
}

} // namespace
