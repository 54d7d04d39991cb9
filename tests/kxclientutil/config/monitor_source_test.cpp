#include "config/monitor_source.h"

#include <kxclientutil/monitor_source.h>

#include "kxclientutil/support/plugin_samples.h"
#include "support/captured_report.h"

#include <kxbase/errors.h>
#include <kxworkflow/paths.h>

#include <gtest/gtest.h>

#include <regex>

namespace kxclientutil {

namespace {

using kx_test::add_plugin;
using kx_test::captured_report;
using kx_test::flag;
using kx_test::list;
using kx_test::message_of;
using kx_test::number;
using kx_test::properties;
using kx_test::text;
using kx_test::text_at;
using kx_test::texts;
using kx_test::texts_at;
using kx_test::tree;
using kx_test::tree_handle;
using kxcore::plugin_db;

namespace es = kxbase::es;

plugin_db monitor_plugins() {
    plugin_db plugins;
    add_plugin(plugins, "io/monitor/ftp/2.0", tree({{"poll-interval-s", number(2)}}));
    add_plugin(plugins, "io/monitor/ftp/10.0", tree({{"poll-interval-s", number(10)}}));
    add_plugin(plugins, "io/monitor/file/1.0", tree({{"recursive", flag(true)}}));
    add_plugin(plugins, "xio/monitor/smb/1.0", tree({}));
    add_plugin(plugins, "io/monitor/smb/", tree({}));
    return plugins;
}

tree_handle manager(std::string const& plugin_id, std::string const& url) {
    return tree(
        {{"plugin-id", text(plugin_id)},
         {"url", text(url)},
         {"pickup-present", flag(false)},
         {"pairing", text("global")},
         {"dep-files", tree({{"cc", flag(false)}, {"audio", flag(false)}})},
         {"filter", tree({{"include-regexp", text(".+")}, {"ignore-regexp", text(R"(^(.+/)*(\..+|Thumbs\.db))")}})}});
}

TEST(monitor_source, is_exactly_this_document) {
    auto const source = get_monitor_source("file:/watch/in/", monitor_plugins());
    EXPECT_EQ(*source, *tree({{"manager-configuration", manager("io/monitor/file/1.0", "file:/watch/in/")},
                              {"name", text("in")},
                              {"plugin-configuration", tree({{"recursive", flag(true)}})}}));
}

TEST(monitor_source, is_watched_by_the_first_plugin_of_its_scheme_in_byte_order) {
    auto const source = get_monitor_source("ftp://host/in/", monitor_plugins());
    EXPECT_EQ(text_at(*source, "manager-configuration{plugin-id}"), "io/monitor/ftp/10.0");
    EXPECT_EQ(*source->get_referenced_property("plugin-configuration{poll-interval-s}"), *number(10));
}

TEST(monitor_source, has_a_copy_of_the_default_configuration) {
    auto const plugins = monitor_plugins();
    auto const source = get_monitor_source("/in/", plugins);
    source->set_referenced_property("plugin-configuration{recursive}", flag(false));
    EXPECT_EQ(*plugins.describe_plugin("io/monitor/file/1.0")->get_default_configuration(),
              *tree({{"recursive", flag(true)}}));
}

TEST(monitor_source, is_named_after_the_folder_that_a_separator_closes) {
    std::pair<char const*, char const*> const names[] = {
        {"file:/watch/in/", "in"},
        {"file:/watch/in", "watch"},
        {"/watch/in/", "in"},
        {"/watch/in", "watch"},
        {"file:/", "Untitled"},
        {"/in", "Untitled"},
        {"ftp://host", "Untitled"},
        {"ftp://host/", "Untitled"},
        {"ftp://host/in", "Untitled"},
        {"ftp://host/in/", "in"},
        {"file:/a%20b/", "a b"},
        {"/a%20b/", "a%20b"},
        {R"(C:\watch\in\)", "in"},
        {"$MEDIA$/in/", "in"},
        {"$MEDIA$/", "$MEDIA$"},
        {"ftp://host/in/?x=1#y", "in"},
        {"/\xc3\xa4/", "\xc3\xa4"},
        {"/a\nb/", "a\nb"},
        {"/a#b/", "a#b"},
        {"/a>b/", "a>b"},
    };
    for (auto const& [url, name] : names)
        EXPECT_EQ(text_at(*get_monitor_source(url, monitor_plugins()), "name"), name) << url;
}

TEST(monitor_source, keeps_the_url_with_placeholders_and_credentials) {
    std::string const kilobytes(4096, 'x');
    std::pair<std::string, std::string> const urls[] = {
        {"/watch/in/", "file:/watch/in/"},
        {"$USERHOMEPATH$/in/", "file:$USERHOMEPATH$/in/"},
        {"file:/a//b/../c/", "file:/a//b/../c/"},
        {"ftp://user:pass@host/in/", "ftp://user:pass@host/in/"},
        {"/a b/100%/", "file:/a%20b/100%25/"},
        {"/" + kilobytes + "/", "file:/" + kilobytes + "/"},
        {"/a\nb/", "file:/a%0Ab/"},
        {"/\xc3\xa4/", "file:/%C3%A4/"},
        {"/a$b/$/", "file:/a$b/$/"},
        {"/a#b?c/", "file:/a%23b%3Fc/"},
        {"/a>b/", "file:/a%3Eb/"},
        {"/%s%n/", "file:/%25s%25n/"},
        {"ftp://host/a\nb/", "ftp://host/a\nb/"},
        {"ftp://host/a b>c$/#d", "ftp://host/a b>c$/#d"},
        {"ftp://host/100%/", "ftp://host/100%/"},
        {"ftp://host/" + kilobytes, "ftp://host/" + kilobytes},
    };
    for (auto const& [given, url] : urls)
        EXPECT_EQ(text_at(*get_monitor_source(given, monitor_plugins()), "manager-configuration{url}"), url);
}

TEST(monitor_source, of_a_scheme_without_plugin_is_logged_and_refused) {
    std::pair<std::string, std::string> const refused[] = {
        {"", ""},
        {"http://host/in/", "http://host/in/"},
        {"http://user:geheim@host/in/", "http://user:***@host/in/"},
        {"ftp+ssl://host/in/", "ftp+ssl://host/in/"},
        {"FTP://host/in/", "FTP://host/in/"},
        {"smb://host/in/", "smb://host/in/"},
        {"smb://host/in/?q=1&password=secret", "smb://host/in/?q=1&password=***"},
        {"http://host/100%/%s%n", "http://host/100%/%s%n"},
    };
    for (auto const& [url, shown] : refused) {
        captured_report const log;
        unsigned int line = 0;
        std::string file;
        std::string message;
        try {
            static_cast<void>(get_monitor_source(url, monitor_plugins()));
        } catch (es::arg const& error) {
            message = error.message();
            file = error.file();
            line = error.line();
        }
        EXPECT_EQ(message, "No suitable monitor plugin found for " + shown);
        EXPECT_EQ(file, R"(code\app\common\shared\kxclientutil\src\config)");
        EXPECT_EQ(line, 941U);
        ASSERT_EQ(log.lines().size(), 1U) << url;
        auto const told = log.lines().front();
        EXPECT_EQ(told.message, message);
        EXPECT_EQ(told.file, file);
        EXPECT_EQ(told.line, 940U);
        EXPECT_EQ(told.category, "kxclientutil");
        EXPECT_EQ(told.kind, 4U);
        EXPECT_EQ(told.severity, 4U);
        EXPECT_FALSE(log.has("geheim"));
    }
}

TEST(monitor_source, of_a_database_without_any_monitor_plugin_is_refused) {
    captured_report const log;
    EXPECT_EQ(message_of<es::arg>([] { static_cast<void>(get_monitor_source("/in/", plugin_db())); }),
              "No suitable monitor plugin found for file:/in/");
    EXPECT_TRUE(log.has("No suitable monitor plugin found for file:/in/"));
}

// The scheme is a part of the pattern as it stands. Who names a plugin by a scheme with a '+' has it found by nobody.
TEST(monitor_source, takes_the_scheme_for_a_pattern) {
    plugin_db plugins;
    add_plugin(plugins, "io/monitor/ftp+ssl/1.0", tree({}));
    captured_report const log;
    EXPECT_EQ(message_of<es::arg>([&] { static_cast<void>(get_monitor_source("ftp+ssl://host/in/", plugins)); }),
              "No suitable monitor plugin found for ftp+ssl://host/in/");
    add_plugin(plugins, "io/monitor/ftppssl/1.0", tree({}));
    EXPECT_EQ(text_at(*get_monitor_source("ftp+ssl://host/in/", plugins), "manager-configuration{plugin-id}"),
              "io/monitor/ftppssl/1.0");
}

TEST(monitor_source, of_a_scheme_that_makes_no_pattern_says_so) {
    captured_report const log;
    EXPECT_EQ(message_of<es::arg>([] { static_cast<void>(get_monitor_source("a++b:/in/", monitor_plugins())); }),
              "bad plugin id pattern \"io/monitor/a++b/.+\": bad repetition operator: ++");
    EXPECT_TRUE(log.lines().empty());
}

TEST(monitor_source, has_a_manager_that_may_lack_plugin_and_url) {
    auto expected = *manager("", "");
    expected.erase("plugin-id");
    expected.set_property("url", kx_test::deferred());
    EXPECT_EQ(*create_manager_configuration("", ""), expected);
    EXPECT_EQ(*create_manager_configuration("p", "u"), *manager("p", "u"));
}

// Targets.

tree_handle three_rules() {
    return tree({{"url", text("file:/in/")},
                 {"rules",
                  list({tree({{"workflow-id", text("first")}, {"a", number(1)}}),
                        tree({{"workflow-id", text("second")}, {"b", number(2)}}),
                        tree({{"workflow-id", text("third")}, {"destinations", texts({"old"})}, {"c", number(3)}})})}});
}

properties only_rule(properties const& mgr_conf) {
    auto const rules = mgr_conf.get_list_value("rules");
    EXPECT_EQ(rules->size(), 1U);
    return static_cast<properties const&>(*(*rules)[0]);
}

TEST(monitor_targets, take_the_place_of_all_rules_but_keep_the_keys_of_the_last) {
    auto const mgr_conf = three_rules();
    set_targets_on_monitor_mgr_conf(*mgr_conf, {"file:/x", "plain"}, "");
    EXPECT_EQ(*mgr_conf, *tree({{"url", text("file:/in/")},
                                {"rules", list({tree({{"workflow-id", text("third")},
                                                      {"destinations", texts({"file:/x", "plain"})},
                                                      {"c", number(3)}})})}}));
}

TEST(monitor_targets, may_be_none) {
    auto const empty = tree({});
    set_targets_on_monitor_mgr_conf(*empty, {}, "");
    EXPECT_EQ(*empty, *tree({{"rules", list({tree({{"destinations", texts({})}})})}}));
    auto const mgr_conf = three_rules();
    set_targets_on_monitor_mgr_conf(*mgr_conf, {}, "");
    EXPECT_EQ(only_rule(*mgr_conf),
              *tree({{"workflow-id", text("third")}, {"destinations", texts({})}, {"c", number(3)}}));
}

struct target_case {
    std::list<std::string> targets;
    char const* workflow_id;
    std::vector<std::string> destinations;
    char const* id; ///< null for none
};

TEST(monitor_targets, of_workflows_are_split_at_the_first_separator) {
    std::string const kilobytes(4096, 'x');
    target_case const cases[] = {
        {{"workflow:W>source-url"}, "", {"source-url"}, "W"},
        {{"workflow:wtid:task/regular/mail/1.0#desk>a>b"}, "", {"a>b"}, "wtid:task/regular/mail/1.0#desk"},
        {{"workflow:W"}, "", {""}, "W"},
        {{"workflow:"}, "", {""}, ""},
        {{"workflow:>x"}, "", {"x"}, ""},
        {{"workflow:A>x", "file:/y", "workflow:B>z"}, "", {"x", "file:/y", "z"}, "B"},
        {{"workflow:A>x"}, "mine", {"x"}, "mine"},
        {{"file:/y"}, "mine", {"file:/y"}, "mine"},
        {{"file:/y"}, "", {"file:/y"}, nullptr},
        {{"Workflow:A>x"}, "", {"Workflow:A>x"}, nullptr},
        {{"", " ", ">", "a>b", "100%s", "\xc3\xa4\n#", "$x$"},
         "",
         {"", " ", ">", "a>b", "100%s", "\xc3\xa4\n#", "$x$"},
         nullptr},
        {{"workflow:a b#\xc3\xa4\n%s$>" + kilobytes}, "", {kilobytes}, "a b#\xc3\xa4\n%s$"},
        {{"ftp://user:pass@host/x>y"}, "", {"ftp://user:pass@host/x>y"}, nullptr},
        {{"workflow:W>ftp://user:pass@host/"}, "", {"ftp://user:pass@host/"}, "W"},
    };
    captured_report const log;
    for (auto const& each : cases) {
        auto const mgr_conf = tree({});
        set_targets_on_monitor_mgr_conf(*mgr_conf, each.targets, each.workflow_id);
        auto const rule = only_rule(*mgr_conf);
        EXPECT_EQ(texts_at(rule, "destinations"), each.destinations);
        EXPECT_EQ(rule.is_present("workflow-id"), each.id != nullptr);
        if (each.id != nullptr) {
            EXPECT_EQ(text_at(rule, "workflow-id"), each.id);
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(monitor_targets, pass_over_rules_that_are_none) {
    for (auto const& rules : {text("none"), list({}), list({text("no tree")})}) {
        auto const mgr_conf = tree({{"rules", rules}});
        set_targets_on_monitor_mgr_conf(*mgr_conf, {"x"}, "");
        EXPECT_EQ(only_rule(*mgr_conf), *tree({{"destinations", texts({"x"})}}));
    }
}

TEST(monitor_targets, of_a_source_go_into_a_copy_of_its_manager) {
    auto const manager_before = three_rules();
    auto const source = tree({{"manager-configuration", manager_before}, {"name", text("in")}});
    set_targets_on_monitor_source(*source, {"workflow:W>x", "y"}, "");
    EXPECT_EQ(*manager_before, *three_rules());
    EXPECT_EQ(text_at(*source, "manager-configuration{rules}[0]{workflow-id}"), "W");
    EXPECT_EQ(texts_at(*source, "manager-configuration{rules}[0]{destinations}"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(text_at(*source, "name"), "in");
}

TEST(monitor_targets, of_a_source_without_manager_are_refused) {
    auto const source = tree({{"name", text("in")}});
    auto const message = message_of<es::arg>([&] { set_targets_on_monitor_source(*source, {"x"}, ""); });
    EXPECT_NE(message.find("manager-configuration"), std::string::npos) << message;
    EXPECT_EQ(*source, *tree({{"name", text("in")}}));
}

TEST(monitor_targets, may_be_given_one_by_one) {
    auto const of_manager = three_rules();
    auto const of_source = tree({{"manager-configuration", three_rules()}});
    set_target_on_monitor_mgr_conf(*of_manager, "workflow:W>x", "mine");
    set_target_on_monitor_source(*of_source, "workflow:W>x", "mine");
    auto const expected = three_rules();
    set_targets_on_monitor_mgr_conf(*expected, {"workflow:W>x"}, "mine");
    EXPECT_EQ(*of_manager, *expected);
    EXPECT_EQ(*of_source->get_property("manager-configuration"), *expected);
}

TEST(monitor_targets, may_be_in_a_workflow_with_a_fresh_id) {
    std::regex const fresh("wtid:#[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}-suffix");
    auto const of_manager = three_rules();
    set_target_on_monitor_mgr_conf(*of_manager, "clips[0]{url}", "-suffix", "");
    auto const rule = only_rule(*of_manager);
    EXPECT_TRUE(std::regex_match(text_at(rule, "workflow-id"), fresh)) << text_at(rule, "workflow-id");
    EXPECT_EQ(texts_at(rule, "destinations"), std::vector<std::string>{"clips[0]{url}"});

    auto const of_source = tree({{"manager-configuration", three_rules()}});
    set_target_on_monitor_source(*of_source, "x>y", "-suffix", "");
    auto const id = text_at(*of_source, "manager-configuration{rules}[0]{workflow-id}");
    EXPECT_TRUE(std::regex_match(id, fresh)) << id;
    EXPECT_NE(id, text_at(rule, "workflow-id"));
    EXPECT_EQ(texts_at(*of_source, "manager-configuration{rules}[0]{destinations}"), std::vector<std::string>{"x>y"});

    // The first separator ends the id wherever it comes from.
    set_target_on_monitor_source(*of_source, "x", "-a>b", "");
    EXPECT_TRUE(text_at(*of_source, "manager-configuration{rules}[0]{workflow-id}").ends_with("-a"));
    EXPECT_EQ(texts_at(*of_source, "manager-configuration{rules}[0]{destinations}"), std::vector<std::string>{"b>x"});

    set_target_on_monitor_source(*of_source, "", "", "mine");
    EXPECT_EQ(text_at(*of_source, "manager-configuration{rules}[0]{workflow-id}"), "mine");
    EXPECT_EQ(texts_at(*of_source, "manager-configuration{rules}[0]{destinations}"), std::vector<std::string>{""});
}

} // namespace

} // namespace kxclientutil
