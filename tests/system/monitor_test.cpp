// kx monitor: new sources, changed ones, and which files of a real folder they would pick up.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace {

using kx_test::example;
using kx_test::operator+; // NOLINT(misc-unused-using-decls): it is used; the check does not know operators
using kx_test::run_kx;
using kx_test::scratch_folder;
using kx_test::strings;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace fs = std::filesystem;

nlohmann::json shown(std::string const& file, std::map<std::string, std::string> const& environment = {}) {
    auto const result = run_kx({"show", file, "--reveal", "--json"}, environment);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.json();
}

TEST(kx_monitor, makes_a_source_and_says_so_in_one_line) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    auto const made = run_kx(
        {"monitor", "/media/watch/in/", "--target", "workflow:news>source-url", "--target", "file:/copy/", "-o", out});
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, out + ": monitor source \"in\" of file:/media/watch/in/\n");
    ASSERT_EQ(made.exit_code, 0);
    EXPECT_EQ(run_kx({"validate", out}).out, out + ": valid\n");
    auto const manager = shown(out)["manager-configuration"];
    EXPECT_EQ(manager["plugin-id"], "io/monitor/file/1.0");
    EXPECT_EQ(manager["rules"],
              (nlohmann::json{{{"workflow-id", "news"}, {"destinations", {"source-url", "file:/copy/"}}}}));
    auto const told = run_kx({"monitor", "smb://nas/in/", "--workflow-id", "W", "-o", out, "--json"}).json();
    EXPECT_EQ(told, (nlohmann::json{{"path", out},
                                    {"format", "xml"},
                                    {"type", "monitor-source"},
                                    {"plugin-id", "io/monitor/smb/1.0"},
                                    {"name", "in"},
                                    {"url", "smb://nas/in/"}}));
    EXPECT_EQ(shown(out)["manager-configuration"]["rules"],
              (nlohmann::json{{{"workflow-id", "W"}, {"destinations", nlohmann::json::array()}}}));
    ASSERT_EQ(run_kx({"monitor", "smb://nas/in/", "-o", out}).exit_code, 0);
    EXPECT_FALSE(shown(out)["manager-configuration"].contains("rules"));
}

TEST(kx_monitor, changes_a_source_in_its_place_and_format) {
    scratch_folder const folder;
    auto const file = folder.file("in.bin");
    ASSERT_EQ(run_kx({"convert", example("monitor-source.xml"), file, "--format", "binary"}).exit_code, 0);
    auto const before = shown(file);
    auto const changed = run_kx({"monitor", "--source", file, "--target", "workflow:sport>source-url", "--set",
                                 "manager-configuration{pickup-present}:=true"});
    EXPECT_EQ(changed.out, file + ": monitor source \"in\" of file:/media/watch/in/\n") << changed.err;
    auto expected = before;
    expected["manager-configuration"]["pickup-present"] = true;
    expected["manager-configuration"]["rules"][0]["workflow-id"] = "sport";
    EXPECT_EQ(shown(file), expected);
    EXPECT_THAT(run_kx({"identify", file}).out, HasSubstr("binary"));

    // An id alone keeps the destinations; another file leaves this one alone.
    auto const other = folder.file("other.bin");
    ASSERT_EQ(run_kx({"monitor", "--source", file, "--workflow-id", "W", "-o", other}).exit_code, 0);
    EXPECT_EQ(shown(file), expected);
    expected["manager-configuration"]["rules"][0]["workflow-id"] = "W";
    EXPECT_EQ(shown(other), expected);
}

TEST(kx_monitor, merges_trees_of_settings) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    ASSERT_EQ(run_kx({"monitor", "/in/", "-o", out}).exit_code, 0);
    auto expected = shown(out);
    auto const changed = run_kx({"monitor", "--source", out, "--set",
                                 "manager-configuration{filter}:={\"max-size\":9,\"include-regexp\":\".*\"}", "--set",
                                 "manager-configuration:={\"dep-files\":{\"cc\":true}}"});
    EXPECT_EQ(changed.exit_code, 0) << changed.err;
    expected["manager-configuration"]["filter"]["max-size"] = 9;
    expected["manager-configuration"]["filter"]["include-regexp"] = ".*";
    expected["manager-configuration"]["dep-files"]["cc"] = true;
    EXPECT_EQ(shown(out), expected);
}

TEST(kx_monitor, leaves_the_placeholders_of_a_source_to_the_node) {
    scratch_folder const folder;
    auto const file = folder.file("in.xml");
    std::map<std::string, std::string> const around = {{"HOME", folder.path().string()}};
    ASSERT_EQ(run_kx({"monitor", "$USERHOMEPATH$/in/", "-o", file}, around).exit_code, 0);
    strings const edits[] = {
        {"monitor", "--source", file, "--target", "workflow:news>source-url"},
        {"monitor", "--source", file, "--set", "name=Incoming"},
        {"convert", file, file},
        {"convert", file, file, "--format", "binary"},
        {"monitor", "--source", file, "--workflow-id", "sport"},
        {"convert", file, file, "--format", "xml"},
    };
    for (auto const& edit : edits) {
        auto const done = run_kx(edit, around);
        EXPECT_EQ(done.exit_code, 0) << done.err;
        EXPECT_THAT(folder.read("in.xml"), HasSubstr("file:$USERHOMEPATH$/in/")) << testing::PrintToString(edit);
        EXPECT_THAT(folder.read("in.xml"), Not(HasSubstr(folder.path().string())));
    }
    EXPECT_EQ(shown(file, around)["manager-configuration"]["url"], "file:" + folder.path().string() + "/in/");
}

TEST(kx_monitor, lends_a_source_no_name) {
    scratch_folder const folder;
    auto const file = folder.file("in.xml");
    ASSERT_EQ(run_kx({"monitor", "/in/", "-o", file}).exit_code, 0);
    auto const stored =
        std::regex_replace(folder.read("in.xml"), std::regex(" *<string key=\"name\">in</string>\n"), "");
    folder.write("in.xml", stored);
    auto const changed = run_kx({"monitor", "--source", file, "--set", "manager-configuration{pickup-present}:=false"});
    EXPECT_EQ(changed.out, file + ": monitor source of file:/in/\n") << changed.err;
    EXPECT_EQ(folder.read("in.xml"), stored);
}

TEST(kx_monitor, keeps_of_several_rules_the_last) {
    scratch_folder const folder;
    auto const file = folder.file("in.xml");
    ASSERT_EQ(run_kx({"monitor", "/in/", "--set",
                      "manager-configuration{rules}:=[{\"workflow-id\":\"A\",\"destinations\":[\"a\"]},"
                      "{\"workflow-id\":\"B\",\"destinations\":[\"b1\",\"b2\"],\"name\":\"last\"}]",
                      "-o", file})
                  .exit_code,
              0);
    auto const rules_after = [&](strings const& options) {
        auto const out = folder.file("out.xml");
        auto const changed = run_kx(strings{"monitor", "--source", file, "-o", out} + options);
        EXPECT_EQ(changed.exit_code, 0) << changed.err;
        return shown(out)["manager-configuration"]["rules"];
    };
    auto const rule = [](char const* id, nlohmann::json const& destinations) {
        return nlohmann::json{{{"workflow-id", id}, {"destinations", destinations}, {"name", "last"}}};
    };
    EXPECT_EQ(rules_after({"--workflow-id", "C"}), rule("C", {"b1", "b2"}));
    EXPECT_EQ(rules_after({"--target", "x"}), rule("B", nlohmann::json::array({"x"})));
    EXPECT_EQ(rules_after({"--target", "workflow:D>x", "--target", "y"}), rule("D", {"x", "y"}));
    EXPECT_EQ(rules_after({"--set", "name=other"}).size(), 2U) << "nobody asked for other rules";
}

TEST(kx_monitor, refuses_targets_that_files_cannot_go_to) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    std::pair<char const*, char const*> const refused[] = {
        {"", "an empty text is no target"},
        {"workflow:W", "\"workflow:W\" names no destination: write workflow:ID>DESTINATION; --workflow-id gives the id "
                       "alone"},
        {"workflow:W>", "\"workflow:W>\" names no destination"},
        {"workflow:", "\"workflow:\" names no workflow: write workflow:ID>DESTINATION"},
        {"workflow:>x", "\"workflow:>x\" names no workflow"},
    };
    for (auto const& [target, complaint] : refused) {
        auto const result = run_kx({"monitor", "/in/", "--target", target, "-o", out});
        EXPECT_EQ(result.exit_code, 2) << target;
        EXPECT_THAT(result.err, StartsWith("kx: --target: " + std::string(complaint)));
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(run_kx({"monitor", "", "-o", out}).err,
              "kx: URL: an empty text is neither a path nor a URL, see kx monitor --help\n");
}

TEST(kx_monitor, ignores_no_password_file) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    auto const file = folder.write("password", "geheim\n");
    fs::permissions(file, fs::perms::owner_read);
    strings const nobody_logs_in[] = {
        {"monitor", "ftp://host/in/", "-o", out},
        {"monitor", "--source", example("monitor-source.xml"), "-o", out},
    };
    for (auto const& arguments : nobody_logs_in) {
        auto const result = run_kx(arguments + strings{"--password-file", file});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, HasSubstr("the password file " + file + " is of no use: nobody logs in\n"));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(kx_monitor, refuses_what_it_cannot_make) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    std::pair<strings, char const*> const refused[] = {
        {{"monitor", "gopher://host/in/", "-o", out}, "No suitable monitor plugin found for gopher://host/in/"},
        {{"monitor", "ftp+ssl://host/in/", "-o", out}, "No suitable monitor plugin found for ftp+ssl://host/in/"},
        {{"monitor", "/in/", "--set", "pairing=x", "-o", out}, "pairing"},
        {{"monitor", "/in/", "--set", "manager-configuration{pickup-present}=yes", "-o", out}, "pickup-present"},
        {{"monitor", "--source", example("task.xml"), "-o", out}, "a task document, no monitor-source"},
        {{"monitor", "--source", folder.file("none.xml"), "-o", out}, "none.xml"},
    };
    for (auto const& [arguments, complaint] : refused) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 1) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, HasSubstr(complaint));
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
    strings const wrong[] = {
        {"monitor"},
        {"monitor", "/in/"},
        {"monitor", "", "-o", out},
        {"monitor", "/in/", "--source", out},
        {"monitor", "/in/", "--try", "/in", "-o", out},
        {"monitor", "--source", example("monitor-source.xml"), "--set", "name", "-o", out},
        {"monitor", "ftp://me:geheim@host/in/", "-o", out},
        {"monitor", "/in/", "--target", "ftp://me:geheim@host/", "-o", out},
        {"monitor", "/in/", "--workflow-id", "ftp://me:geheim@host/", "-o", out},
        {"monitor", "/in/", "--set", "plugin-configuration{password}=geheim", "-o", out},
    };
    for (auto const& arguments : wrong) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments) << result.err;
        EXPECT_THAT(result.err, StartsWith("kx: "));
        EXPECT_THAT(result.err, Not(HasSubstr("geheim")));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(kx_monitor, protects_the_password_of_a_server) {
    scratch_folder const folder;
    auto const out = folder.file("in.xml");
    std::map<std::string, std::string> const around = {{"KX_KEY_FILE", folder.file("key")}, {"KX_PASSWORD", "geheim"}};
    auto const made = run_kx({"monitor", "ftp://me@host/in/", "-o", out}, around);
    EXPECT_EQ(made.out, out + ": monitor source \"in\" of ftp://me:***@host/in/\n") << made.err;
    EXPECT_THAT(kx_test::read_file(out), Not(HasSubstr("geheim")));
    EXPECT_EQ(shown(out, around)["manager-configuration"]["url"], "ftp://me:geheim@host/in/");
    EXPECT_EQ(run_kx({"validate", out}, around).out, out + ": valid\n");
    auto const refused = run_kx({"monitor", "gopher://me@host/in/", "-o", folder.file("no.xml")}, around);
    EXPECT_THAT(refused.err, HasSubstr("No suitable monitor plugin found for gopher://me:***@host/in/"));
    EXPECT_THAT(refused.err, Not(HasSubstr("geheim")));
}

// A folder with something of everything.
struct kx_monitor_try : testing::Test {
    kx_monitor_try() {
        folder.write("in/clip.mov", "0123456789");
        folder.write("in/a/b/clip two.mxf", "");
        folder.write("in/notes.txt", "x");
        folder.write("in/.DS_Store", "");
        folder.write("in/a/.x/b.mov", "");
        folder.write("in/Thumbs.db", "");
        folder.write("in/line\nend.mov", "");
        fs::create_symlink("clip.mov", folder.file("in/link.mov"));
        fs::create_directory_symlink("a", folder.file("in/linked"));
        fs::create_symlink("nothing", folder.file("in/broken.mov"));
    }
    scratch_folder folder;
    std::string in = folder.file("in");
};

TEST_F(kx_monitor_try, lists_what_a_new_source_would_pick_up) {
    auto const tried = run_kx({"monitor", "--try", in});
    std::string const kept_out =
        ": manager-configuration{filter}{ignore-regexp}: the path fits \"^(.+/)*(\\\\..+|Thumbs\\\\.db)\"\n";
    EXPECT_EQ(tried.out, "- .DS_Store" + kept_out + "- Thumbs.db" + kept_out + "- a/.x/b.mov" + kept_out +
                             "+ a/b/clip two.mxf\n+ clip.mov\n+ line\\nend.mov\n"
                             "- link.mov: plugin-configuration{follow-links}: it is a symbolic link\n+ notes.txt\n" +
                             in + ": 4 files picked up, 4 kept out\n");
    EXPECT_THAT(tried.err, HasSubstr("broken.mov: No such file or directory\n"));
    EXPECT_THAT(tried.err, HasSubstr("linked: a link to a folder, which is not followed\n"));
    EXPECT_EQ(tried.exit_code, 1); // of the link that leads nowhere
}

TEST_F(kx_monitor_try, follows_the_rules_of_a_source_and_changes_nothing) {
    fs::remove(folder.file("in/broken.mov"));
    auto const source = folder.file("in.xml");
    ASSERT_EQ(
        run_kx({"monitor", in + "/", "--set", "manager-configuration{filter}{file-extension-is-include}:=[\"mov\"]",
                "--set", "plugin-configuration{recursive}:=false", "-o", source})
            .exit_code,
        0);
    auto const before = folder.read("in.xml");
    auto const tried = run_kx(
        {"monitor", "--source", source, "--set", "manager-configuration{filter}{max-size}:=9", "--try", in, "--json"});
    EXPECT_EQ(tried.exit_code, 0) << tried.err;
    EXPECT_EQ(folder.read("in.xml"), before);
    auto const told = tried.json();
    EXPECT_EQ(told["picked-up"], 1);
    EXPECT_EQ(told["kept-out"], 7);
    std::map<std::string, std::string> rules;
    for (auto const& file : told["files"])
        rules[file["path"]] = file["picked-up"] ? "" : file["rule"];
    EXPECT_EQ(rules, (std::map<std::string, std::string>{
                         {".DS_Store", "manager-configuration{filter}{ignore-regexp}"},
                         {"Thumbs.db", "manager-configuration{filter}{ignore-regexp}"},
                         {"a/.x/b.mov", "plugin-configuration{recursive}"},
                         {"a/b/clip two.mxf", "plugin-configuration{recursive}"},
                         {"clip.mov", "manager-configuration{filter}{max-size}"},
                         {"line\nend.mov", ""},
                         {"link.mov", "plugin-configuration{follow-links}"},
                         {"notes.txt", "manager-configuration{filter}{file-extension-is-include}"},
                     }));
    EXPECT_EQ(told["files"][4]["reason"], "10 bytes, more than 9");
    EXPECT_EQ(told["files"][4]["size"], 10);
}

TEST_F(kx_monitor_try, tells_what_it_cannot_look_into) {
    EXPECT_THAT(run_kx({"monitor", "--try", folder.file("none")}).err, HasSubstr("cannot look into the folder"));
    EXPECT_THAT(run_kx({"monitor", "--try", folder.file("in/clip.mov")}).err, HasSubstr("cannot look into the folder"));
    auto const remote = run_kx({"monitor", "--try", "ftp://me:geheim@host" + in});
    EXPECT_EQ(remote.err, "kx: --try: a password does not belong on the command line, see kx monitor --help\n");
    EXPECT_EQ(run_kx({"monitor", "--try", "ftp://me@host" + in}).err,
              "kx: ftp://me@host" + in + ": a source is tried on a folder of this machine\n");
    auto const bad = run_kx({"monitor", "--try", in, "--set", "manager-configuration{filter}{include-regexp}=a("});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_THAT(bad.err, HasSubstr("manager-configuration{filter}{include-regexp}: the pattern \"a(\" is no regular"));
    fs::remove(folder.file("in/broken.mov"));
    fs::permissions(folder.file("in/a"), fs::perms::none);
    auto const closed = kx_test::run_kx_bound_by_permissions({"monitor", "--try", in});
    fs::permissions(folder.file("in/a"), fs::perms::owner_all);
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_THAT(closed.err, HasSubstr("kx: " + folder.file("in/a") + ": Permission denied\n"));
    EXPECT_THAT(closed.out, HasSubstr("+ clip.mov\n"));
}

TEST_F(kx_monitor_try, goes_by_dates) {
    fs::last_write_time(folder.file("in/clip.mov"), fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                                        std::chrono::sys_days(std::chrono::year(2012) / 12 / 31))));
    auto const tried =
        run_kx({"monitor", "--try", in, "--set", "manager-configuration{filter}{min-mod-date}=2013-01-01"});
    EXPECT_THAT(tried.out,
                HasSubstr("- clip.mov: manager-configuration{filter}{min-mod-date}: changed 2012-12-31 00:00:00 "
                          "UTC, before 2013-01-01 00:00:00 UTC\n"));
    EXPECT_THAT(tried.out, HasSubstr("+ notes.txt\n"));
}

} // namespace
