// What the factories make with the plugins of the sample installation fits its constraints, as it stands and with
// believable settings, and survives being written and read.

#include "kxclientutil/support/sample_fixture.h"
#include "kxclientutil/support/trees.h"
#include "support/captured_report.h"

#include <kxclientutil/config.h>
#include <kxclientutil/validation.h>

#include <gtest/gtest.h>

namespace kxclientutil {

namespace {

using kx_test::flag;
using kx_test::list;
using kx_test::number;
using kx_test::output_reference;
using kx_test::properties;
using kx_test::text;
using kx_test::texts;
using kx_test::tree;
using kx_test::tree_handle;

class ready_made : public kx_test::sample_fixture {
protected:
    /// Fits the type's constraint and that of its plugin.
    void expect_fits(e_config_type type, char const* constraint_name, properties const& document,
                     std::string const& what) {
        auto const constraint = constraints.get_constraint(constraint_name);
        auto const* const database = dynamic_cast<kxcore::constraint_db const*>(constraint.get());
        ASSERT_NE(database, nullptr);
        EXPECT_TRUE(database->is_valid(document, 30)) << what;
        EXPECT_TRUE(database->constraints_satisfied(document, 30)) << what;
        for (auto const& problem :
             find_document_problems(written(type, document, kxcore::configuration::format_xml), plugins, constraints))
            EXPECT_NE(problem.severity, e_problem_severity::error) << what << ": " << problem.to_string();
    }

    /// The same, and comes back as it was.
    void expect_valid(e_config_type type, char const* constraint_name, properties const& document,
                      std::string const& what) {
        expect_fits(type, constraint_name, document, what);
        expect_written_and_read_back(type, document);
    }

    void expect_task(tree_handle const& task, std::string const& what) {
        expect_valid(config_task, "node.user-task", *task, what);
    }
    void expect_monitor(tree_handle const& source, std::string const& what) {
        // A placeholder is resolved on reading, so that it does not come back.
        if (what.starts_with('$'))
            expect_fits(config_monitor_source, "node.monitor-source", *source, what);
        else
            expect_valid(config_monitor_source, "node.monitor-source", *source, what);
    }

    properties none{false};
};

TEST_F(ready_made, tasks_fit_as_they_stand) {
    auto const script = folder.write("notify.sh", "#!/bin/sh\necho \"$SOURCE_PATH\"\n");
    expect_task(get_delete_user_task("Remove source", "/in/clip.mov", plugins, none), "delete");
    expect_task(get_move_user_task("/in/clip.mov", "/done/", plugins, none), "move");
    expect_task(get_transfer_user_task("ftp://me:secret@host/out/", plugins, none, false), "transfer");
    expect_task(get_transfer_user_task("sas", plugins, none, true), "same as source");
    for (bool const pre_execute : {false, true}) {
        expect_task(get_execute_task_with_content(script, plugins, none, pre_execute), "content");
        expect_task(get_execute_task_with_path("/opt/notify.sh", plugins, none, pre_execute), "path");
    }
    expect_task(get_mail_user_task("me", "secret", "mail.example.com", "a@example.com", "b@example.com",
                                   "$source.name$ done", "", plugins, none),
                "mail");
    expect_task(get_mbr_user_task("hls", plugins, none), "mbr");
    expect_task(get_youtube_user_task("desk", "secret", "$source.filename$", "", "News", {"news"}, plugins, none),
                "youtube");
}

TEST_F(ready_made, tasks_fit_with_believable_settings) {
    auto const extra_files = list({text("file:/in/clip.scc")});
    expect_task(get_delete_user_task("Remove", "/in/clip.mov", plugins,
                                     *tree({{"source-url", output_reference("dest-url")},
                                            {"extra-source-urls", extra_files},
                                            {"missing-is-error", flag(true)},
                                            {"remove-empty-folder", flag(true)},
                                            {"retries", number(0)},
                                            {"retry-wait-s", number(5)}})),
                "delete");
    expect_task(get_move_user_task("/in/clip.mov", "/done", plugins,
                                   *tree({{"overwrite", text("fail")}, {"create-folders", flag(false)}})),
                "move");
    expect_task(get_transfer_user_task("ftp://host/out/", plugins,
                                       *tree({{"username", text("me")},
                                              {"password", text("secret")},
                                              {"ftp-ssl-mode", text("explicit")},
                                              {"ftp-passive", flag(false)},
                                              {"max-rate-kbps", number(8000)},
                                              {"overwrite", text("rename")},
                                              {"temporary-extension", text("")},
                                              {"dest-filename", text("clip")}}),
                                       true),
                "transfer");
    expect_task(get_execute_task_with_path("/opt/notify.sh", plugins,
                                           *tree({{"arguments", texts({"--url", "$source.url$"})},
                                                  {"env", tree({{"LANG", text("C")}})},
                                                  {"success-exit-codes", list({number(0), number(3)})},
                                                  {"timeout-s", number(60)},
                                                  {"working-dir", text("/tmp")}}),
                                           true),
                "execute");
    expect_task(get_mail_user_task("me", "secret", "mail.example.com", "a@example.com", "b@example.com", "x", "y",
                                   plugins,
                                   *tree({{"port", number(587)},
                                          {"security", text("starttls")},
                                          {"cc-mail", text("c@example.com")},
                                          {"timeout-s", number(10)}})),
                "mail");
    expect_task(get_mbr_user_task("dash", plugins,
                                  *tree({{"package-name", text("$source.filename$")},
                                         {"dest-dir-url", text("file:/out/")},
                                         {"segment-duration-ms", number(4000)},
                                         {"separate-audio", flag(false)},
                                         {"base-url", text("https://cdn.example.com/vod/")}})),
                "mbr");
    expect_task(get_youtube_user_task("desk", "secret", "x", "y", "News", {}, plugins,
                                      *tree({{"privacy", text("unlisted")}, {"notify-subscribers", flag(true)}})),
                "youtube");
}

TEST_F(ready_made, monitor_sources_fit_with_and_without_targets) {
    for (auto const* url : {"file:/media/watch/in/", "ftp://me:secret@host/in/", "smb://nas/share/in/",
                            "http://host/in/", "/media/watch/in", "$USERMOVIEPATH$/in/"}) {
        auto const source = get_monitor_source(url, plugins);
        expect_monitor(source, url);
        set_targets_on_monitor_source(*source, {"workflow:WOFL-1>source-url", "file:/copy/"}, "");
        set_target_on_monitor_source(*source, "source-url", "", "WOFL-2");
        source->set_referenced_property("manager-configuration{filter}{file-extension-is-include}",
                                        texts({"mov", "mxf"}));
        source->set_referenced_property("manager-configuration{filter}{min-size}", number(1024));
        source->set_referenced_property("plugin-configuration{poll-interval-s}", number(60));
        expect_monitor(source, url);
    }
}

TEST_F(ready_made, documents_hold_no_secret_when_they_are_stored) {
    kx_test::captured_report const log;
    auto const mail = get_mail_user_task("me", "geheim", "s", "a", "b", "c", "d", plugins, none);
    auto const upload = get_transfer_user_task("ftp://me:geheim@host/out/", plugins, none, false);
    auto const source = get_monitor_source("ftp://me:geheim@host/in/", plugins);
    for (auto const in : {kxcore::configuration::format_xml, kxcore::configuration::format_binary}) {
        for (auto const& [type, document] :
             {std::pair{config_task, mail}, {config_task, upload}, {config_monitor_source, source}}) {
            auto const stored = written(type, *document, in);
            EXPECT_EQ(std::string(stored.text()).find("geheim"), std::string::npos);
        }
    }
    EXPECT_FALSE(log.has("geheim"));
}

} // namespace

} // namespace kxclientutil
