// kx convert with a folder: nothing is changed where one document fails, and nothing is lost when a run is cut off.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>

namespace {

namespace fs = std::filesystem;

using kx_test::example;
using kx_test::run_kx;
using kx_test::run_kx_bound_by_permissions;
using kx_test::run_kx_on_terminal;
using kx_test::run_kx_until;
using kx_test::scratch_folder;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using texts = std::set<std::string>;

class kx_convert_folder : public testing::Test {
protected:
    /// Old documents in two folders, a preset, and what is no document.
    void fill(std::string const& name = "in") const {
        copy("versions/workflow/v1.xml", name + "/news.xml");
        copy("versions/task-upload/v3.xml", name + "/tasks/upload.xml");
        copy("filter.xml", name + "/tasks/deep/filter.xml");
        copy("web-720p.setting", name + "/web.setting");
        folder.write(name + "/notes.txt", "call Ann");
    }

    void copy(std::string const& from, std::string const& to) const {
        folder.write(to, kx_test::read_file(example(from)));
    }

    /// Every file below the scratch folder, with its content.
    [[nodiscard]] std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> found;
        for (auto const& each : fs::recursive_directory_iterator(folder.path())) {
            std::string const name = fs::relative(each.path(), folder.path()).string();
            found.emplace(name, each.is_regular_file() && !each.is_symlink() ? kx_test::read_file(each.path()) : "");
        }
        return found;
    }

    [[nodiscard]] texts below(std::string const& name) const {
        texts found;
        for (auto const& each : fs::recursive_directory_iterator(folder.file(name)))
            if (!each.is_directory()) found.insert(fs::relative(each.path(), folder.file(name)).string());
        return found;
    }

    [[nodiscard]] std::string version_of(std::string const& file) const {
        return run_kx({"--json", "identify", folder.file(file)}).json()[0]["version"].dump();
    }

    scratch_folder const folder;
};

TEST_F(kx_convert_folder, makes_a_new_folder_of_the_same_structure) {
    fill();
    auto const result = run_kx({"convert", folder.file("in"), folder.file("out")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, folder.file("out/news.xml") + ": workflow, version 7, xml\n" +
                              folder.file("out/tasks/deep/filter.xml") + ": filter, version 7, xml\n" +
                              folder.file("out/tasks/upload.xml") + ": task, version 7, xml\n" +
                              folder.file("out/web.xml") + ": task, version 7, xml\n" + folder.file("in/notes.txt") +
                              ": skipped, no document\n");
    EXPECT_EQ(below("out"), (texts{"news.xml", "tasks/deep/filter.xml", "tasks/upload.xml", "web.xml"}));
    EXPECT_EQ(version_of("in/news.xml"), "1");
    EXPECT_EQ(version_of("out/news.xml"), "7");
    EXPECT_EQ(run_kx({"validate", folder.file("out/web.xml")}).exit_code, 0);
}

TEST_F(kx_convert_folder, gives_a_list_as_json) {
    fill();
    auto const result = run_kx({"--json", "convert", folder.file("in"), folder.file("out/"), "--format", "binary"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const list = result.json();
    ASSERT_EQ(list.size(), 5U);
    EXPECT_EQ(list[0]["path"], folder.file("in/news.xml"));
    EXPECT_EQ(list[0]["output"], folder.file("out/news.xml"));
    EXPECT_EQ(list[0]["type"], "workflow");
    EXPECT_EQ(list[0]["version"], 7);
    EXPECT_EQ(list[0]["format"], "binary");
    EXPECT_EQ(list[3]["output"], folder.file("out/web.bin"));
    EXPECT_EQ(list[4]["skipped"], "no document");
    EXPECT_EQ(run_kx({"--json", "identify", folder.file("out/news.xml")}).json()[0]["format"], "binary");
}

TEST_F(kx_convert_folder, keeps_the_format_of_each_unless_told_otherwise) {
    ASSERT_EQ(run_kx({"convert", example("task.xml"), folder.file("task.bin"), "--format", "binary"}).exit_code, 0);
    fs::create_directory(folder.file("in"));
    fs::rename(folder.file("task.bin"), folder.file("in/task.bin"));
    ASSERT_EQ(run_kx({"convert", folder.file("in"), folder.file("out")}).exit_code, 0);
    EXPECT_EQ(run_kx({"--json", "identify", folder.file("out/task.bin")}).json()[0]["format"], "binary");
}

TEST_F(kx_convert_folder, takes_urls_of_local_folders) {
    fill();
    auto const result = run_kx({"convert", "file:" + folder.file("in"), "file:" + folder.file("out")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(version_of("out/news.xml"), "7");
    auto const remote = run_kx({"convert", folder.file("in"), "ftp://ann@host/out"}, {{"KX_PASSWORD", "sesame"}});
    EXPECT_EQ(remote.exit_code, 1);
    EXPECT_THAT(remote.err, HasSubstr("into a folder of this machine, not into 'ftp://ann:***@host/out'"));
}

TEST_F(kx_convert_folder, tells_all_problems_and_writes_nothing_when_there_is_one) {
    fill();
    copy("invalid/cut-off.xml", "in/a.xml");
    copy("invalid/task-name-is-int.xml", "in/tasks/z.xml");
    copy("invalid/foreign-identifier.xml", "in/tasks/playlist.xml");
    folder.write("out/news.xml", "old");
    auto const before = everything();
    for (auto const* out : {"out", "new", "in"}) {
        auto const result = run_kx({"convert", folder.file("in"), folder.file(out)});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr("kx: " + folder.file("in/a.xml") + ": Invalid configuration data"));
        EXPECT_THAT(result.err, HasSubstr("kx: " + folder.file("in/tasks/z.xml") + ": Invalid configuration"));
        EXPECT_THAT(result.err, HasSubstr("kx: " + folder.file("in/tasks/playlist.xml") + ": Unexpected"));
        EXPECT_THAT(result.err, HasSubstr("nothing was written: 3 of 7 documents cannot be converted\n"));
        EXPECT_EQ(everything(), before) << out;
    }
    auto const list = run_kx({"--json", "convert", folder.file("in"), folder.file("out")}).json();
    ASSERT_EQ(list.size(), 8U);
    EXPECT_THAT(list[0]["error"].get<std::string>(), HasSubstr("line 3"));
    EXPECT_EQ(list[1]["type"], "workflow");
    EXPECT_FALSE(list[1].contains("output"));
}

TEST_F(kx_convert_folder, replaces_in_an_existing_folder_and_leaves_the_rest_of_it) {
    fill();
    folder.write("out/news.xml", "old");
    folder.write("out/mine.txt", "mine");
    ::chmod(folder.file("out/news.xml").c_str(), 0640);
    ASSERT_EQ(run_kx({"convert", folder.file("in"), folder.file("out")}).exit_code, 0);
    EXPECT_EQ(below("out"), (texts{"mine.txt", "news.xml", "tasks/deep/filter.xml", "tasks/upload.xml", "web.xml"}));
    EXPECT_EQ(version_of("out/news.xml"), "7");
    EXPECT_EQ(folder.read("out/mine.txt"), "mine");
    struct stat found = {};
    ASSERT_EQ(::stat(folder.file("out/news.xml").c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 0777U, 0640U);
}

TEST_F(kx_convert_folder, converts_in_place) {
    fill();
    auto const preset = folder.read("in/web.setting");
    fs::create_symlink(folder.file("in"), folder.file("same"));
    for (auto const* out : {"in/", "in/../in", "same"}) {
        fs::remove(folder.file("in/web.xml"));
        copy("versions/workflow/v1.xml", "in/news.xml");
        auto const result = run_kx({"convert", folder.file("in"), folder.file(out)});
        ASSERT_EQ(result.exit_code, 0) << out << result.err;
        EXPECT_EQ(below("in"), (texts{"news.xml", "notes.txt", "tasks/deep/filter.xml", "tasks/upload.xml",
                                      "web.setting", "web.xml"}))
            << out;
        EXPECT_EQ(version_of("in/news.xml"), "7");
        EXPECT_EQ(folder.read("in/web.setting"), preset);
    }
    // The document of a preset never takes the place of another file of the folder.
    auto const again = run_kx({"convert", folder.file("in"), folder.file("in")});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_THAT(again.err, HasSubstr("in/web.setting: would become 'web.xml', which is another file already\n"));
    folder.write("in/web.xml", "no document");
    EXPECT_THAT(run_kx({"convert", folder.file("in"), folder.file("in")}).err,
                HasSubstr("would become 'web.xml', which is another file already"));
    EXPECT_EQ(folder.read("in/web.xml"), "no document");
}

TEST_F(kx_convert_folder, refuses_folders_within_each_other) {
    fill();
    fs::create_directory_symlink(folder.file("in"), folder.file("link"));
    auto const before = everything();
    for (auto const* out : {"in/out", "in/tasks", "link/out", "", "in/tasks/../out"}) {
        auto const result = run_kx({"convert", folder.file("in"), folder.path().string() + "/" + out});
        EXPECT_EQ(result.exit_code, 1) << out;
        EXPECT_THAT(result.err, HasSubstr("one of the two folders lies within the other")) << out;
        EXPECT_EQ(everything(), before) << out;
    }
}

TEST_F(kx_convert_folder, does_not_follow_symbolic_links) {
    fill();
    copy("task.xml", "elsewhere/task.xml");
    fs::create_symlink(folder.file("elsewhere/task.xml"), folder.file("in/link.xml"));
    fs::create_directory_symlink(folder.file("in"), folder.file("in/round"));
    fs::create_symlink("nowhere", folder.file("in/dangling.xml"));
    ASSERT_EQ(::mkfifo(folder.file("in/pipe").c_str(), 0600), 0);
    auto const elsewhere = folder.read("elsewhere/task.xml");
    auto const result = run_kx({"convert", folder.file("in"), folder.file("in")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (auto const* name : {"link.xml", "round", "dangling.xml"})
        EXPECT_THAT(result.out, HasSubstr(folder.file(std::string("in/") + name) + ": skipped, a symbolic link\n"));
    EXPECT_THAT(result.out, HasSubstr(folder.file("in/pipe") + ": skipped, no regular file\n"));
    EXPECT_EQ(folder.read("elsewhere/task.xml"), elsewhere);
    EXPECT_TRUE(fs::is_symlink(folder.file("in/link.xml")));
}

TEST_F(kx_convert_folder, tells_before_what_stands_in_the_way) {
    fill();
    fs::create_directories(folder.file("out/news.xml"));
    folder.write("out/tasks", "a file");
    copy("task.xml", "elsewhere/task.xml");
    fs::create_symlink(folder.file("elsewhere/task.xml"), folder.file("out/web.xml"));
    auto const before = everything();
    auto const result = run_kx({"convert", folder.file("in"), folder.file("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("'" + folder.file("out/news.xml") + "' is there and is no file\n"));
    EXPECT_THAT(result.err, HasSubstr("'" + folder.file("out/tasks") + "' is there and is no folder\n"));
    EXPECT_THAT(result.err, HasSubstr("'" + folder.file("out/web.xml") + "' is a symbolic link"));
    EXPECT_EQ(everything(), before);
    EXPECT_THAT(run_kx({"convert", folder.file("in"), folder.file("elsewhere/task.xml")}).err,
                HasSubstr("is there and is no folder"));
    EXPECT_THAT(run_kx({"convert", folder.file("in"), folder.file("no/such/parent")}).err,
                HasSubstr("cannot be written"));
    EXPECT_EQ(everything(), before);
}

TEST_F(kx_convert_folder, refuses_two_documents_of_one_name) {
    copy("web-720p.setting", "in/web.setting");
    copy("task.xml", "in/web.xml");
    auto const before = everything();
    auto const result = run_kx({"convert", folder.file("in"), folder.file("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("in/web.setting: would become 'web.xml', which is another file already\n"));
    EXPECT_EQ(everything(), before);
}

TEST_F(kx_convert_folder, refuses_a_folder_without_documents) {
    fs::create_directories(folder.file("in/empty"));
    auto const empty = run_kx({"convert", folder.file("in"), folder.file("out")});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "kx: " + folder.file("in") + ": holds no document\n");
    folder.write("in/notes.txt", "call Ann");
    EXPECT_EQ(run_kx({"convert", folder.file("in"), folder.file("out")}).exit_code, 1);
    EXPECT_FALSE(fs::exists(folder.file("out")));
}

TEST_F(kx_convert_folder, fails_on_what_cannot_be_read_or_written) {
    fill();
    ::chmod(folder.file("in/news.xml").c_str(), 0);
    ::chmod(folder.file("in/tasks").c_str(), 0);
    auto const unread = run_kx_bound_by_permissions({"convert", folder.file("in"), folder.file("out")});
    ::chmod(folder.file("in/news.xml").c_str(), 0600);
    ::chmod(folder.file("in/tasks").c_str(), 0700);
    EXPECT_EQ(unread.exit_code, 1);
    EXPECT_THAT(unread.err, HasSubstr("kx: " + folder.file("in/news.xml") + ": cannot open"));
    EXPECT_THAT(unread.err, HasSubstr("kx: " + folder.file("in/tasks") + ": cannot read the folder"));
    EXPECT_FALSE(fs::exists(folder.file("out")));

    folder.write("out/news.xml", "old");
    fs::create_directory(folder.file("out/tasks"));
    ::chmod(folder.file("out/news.xml").c_str(), 0400);
    ::chmod(folder.file("out/tasks").c_str(), 0500);
    auto const unwritten = run_kx_bound_by_permissions({"convert", folder.file("in"), folder.file("out")});
    ::chmod(folder.file("out/tasks").c_str(), 0700);
    EXPECT_EQ(unwritten.exit_code, 1);
    EXPECT_THAT(unwritten.err, HasSubstr("'" + folder.file("out/news.xml") + "' cannot be written"));
    EXPECT_THAT(unwritten.err, HasSubstr("the folder '" + folder.file("out/tasks") + "' cannot be written to"));
    EXPECT_EQ(folder.read("out/news.xml"), "old");
    EXPECT_EQ(below("out"), (texts{"news.xml"}));
}

TEST_F(kx_convert_folder, wraps_credentials_and_lends_no_names) {
    copy("versions/file-source/v1-without-name.xml", "in/source.xml");
    folder.write("in/task.xml",
                 "<?xml version=\"1.0\"?>\n<document identifier=\"task\" version=\"7\">"
                 "<properties key=\"configuration\"><string key=\"password\">hunter2</string></properties>"
                 "<string key=\"plugin-id\">task/regular/upload/1.0</string></document>");
    // The configuration misses what the plugin requires, which is no matter to reading.
    ASSERT_EQ(run_kx({"convert", folder.file("in"), folder.file("out")}).exit_code, 0);
    EXPECT_THAT(folder.read("out/task.xml"), Not(HasSubstr("hunter2")));
    EXPECT_THAT(folder.read("out/source.xml"), Not(HasSubstr("name-absent")));
}

// Enough for a run that takes a moment.
class kx_convert_interrupted : public kx_convert_folder {
protected:
    void SetUp() override { fill_anew(); }

    void fill_anew() const {
        fs::remove_all(folder.file("in"));
        fs::remove_all(folder.file("out"));
        for (int i = 0; i != 100; ++i)
            copy("versions/workflow/v1.xml", "in/" + std::to_string(i) + ".xml");
    }

    /// Converts, and sends a signal when there is a staging folder in `around`. A test that stands still at that moment is
    /// late: the run is done, or moves the files already. Then the same is made anew.
    ///
    /// @return the exit code
    [[nodiscard]] int interrupted(std::string const& out, std::string const& around, int signal) const {
        for (int late = 0;; ++late) {
            int const code = run_kx_until({"convert", folder.file("in"), folder.file(out)}, signal,
                                          [&] { return has_staging(around); });
            if (late == 10 || (code != 0 && !has_moved())) return code;
            fill_anew();
        }
    }

    [[nodiscard]] bool has_staging(std::string const& name) const { return !staging_in(name).empty(); }

    /// Whether a run that was killed had begun to replace files.
    [[nodiscard]] bool has_moved() const { return has_staging("in") && fs::exists(staging_in("in") / "old"); }

    [[nodiscard]] fs::path staging_in(std::string const& name) const {
        std::error_code ignored;
        for (fs::directory_iterator at(folder.file(name), ignored), end; !ignored && at != end; at.increment(ignored))
            if (at->path().filename().string().starts_with(".kx-convert-")) return at->path();
        return {};
    }
};

TEST_F(kx_convert_interrupted, a_signal_tidies_up_and_ends_the_run) {
    auto const before = everything();
    for (auto const* out : {"out", "in"}) {
        std::string const around = std::string(out) == "out" ? "" : "in";
        EXPECT_EQ(interrupted(out, around, SIGINT), 128 + SIGINT) << out;
        EXPECT_EQ(everything(), before) << out;
    }
}

TEST_F(kx_convert_interrupted, a_killed_run_changes_nothing_and_what_it_leaves_is_no_document) {
    ASSERT_EQ(interrupted("in", "in", SIGKILL), 128 + SIGKILL);
    std::string const old = kx_test::read_file(example("versions/workflow/v1.xml"));
    for (int i = 0; i != 100; ++i)
        ASSERT_EQ(folder.read("in/" + std::to_string(i) + ".xml"), old);
    auto const again = run_kx({"convert", folder.file("in"), folder.file("in")});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr(": skipped, left behind by a run that was killed\n"));
    EXPECT_THAT(again.err, StartsWith("kx: warning: " + folder.file("in/.kx-convert-")));
    EXPECT_THAT(again.err, HasSubstr("\"old\" in it holds what was replaced"));
    // Beside a folder that is still to be made, and in one that is there.
    for (auto const* place : {"", "made/"}) {
        fs::create_directories(folder.file(std::string(place) + ".kx-convert-x/old"));
        auto const told = run_kx({"convert", folder.file("in"), folder.file("made")});
        EXPECT_EQ(told.exit_code, 0) << told.err;
        EXPECT_THAT(told.err,
                    HasSubstr("kx: warning: " + folder.file(std::string(place) + ".kx-convert-x: left behind")));
        fs::remove_all(folder.file(std::string(place) + ".kx-convert-x"));
    }
}

TEST_F(kx_convert_folder, shows_a_bar_on_a_terminal) {
    fill();
    auto const result =
        run_kx_on_terminal({"convert", folder.file("in"), folder.file("out")}, {{"TERM", "xterm"}, {"NO_COLOR", ""}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("\rchecking [" + std::string(40, '-') + "] 0/4"));
    EXPECT_THAT(result.err, HasSubstr("\rchecking [\x1b[32m" + std::string(40, '#') + "\x1b[0m] 4/4"));
    EXPECT_THAT(result.err, HasSubstr("\rwriting [\x1b[32m" + std::string(40, '#') + "\x1b[0m] 4/4"));
    // And it is gone in the end.
    EXPECT_THAT(result.err, testing::EndsWith(" \r"));
    EXPECT_THAT(result.out, StartsWith(folder.file("out/news.xml")));
}

TEST_F(kx_convert_folder, shows_no_colour_and_no_bar_where_they_are_not_wanted) {
    fill();
    auto const plain =
        run_kx_on_terminal({"convert", folder.file("in"), folder.file("out")}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_THAT(plain.err, HasSubstr("] 4/4"));
    EXPECT_THAT(plain.err, Not(HasSubstr("\x1b")));
    for (auto const* terminal : {"dumb", ""}) {
        auto const dumb = run_kx_on_terminal({"convert", folder.file("in"), folder.file("out")}, {{"TERM", terminal}});
        EXPECT_EQ(dumb.exit_code, 0);
        EXPECT_EQ(dumb.err, "");
    }
    EXPECT_EQ(run_kx({"convert", folder.file("in"), folder.file("out")}, {{"TERM", "xterm"}}).err, "");
}

TEST_F(kx_convert_folder, makes_room_for_errors_in_the_bar) {
    fill();
    copy("invalid/cut-off.xml", "in/a.xml");
    auto const result =
        run_kx_on_terminal({"convert", folder.file("in"), folder.file("out")}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(result.exit_code, 1);
    // The bar is wiped with blanks before the line is written.
    EXPECT_THAT(result.err, HasSubstr(" \rkx: " + folder.file("in/a.xml")));
}

} // namespace
