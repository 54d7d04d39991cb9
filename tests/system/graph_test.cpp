// kx workflow graph, with the real Graphviz and with programs that stand in for it when it misbehaves.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

using kx_test::example;
using kx_test::run_kx;
using kx_test::scratch_folder;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A folder for the PATH with a `dot` of ours in it.
std::string with_program(scratch_folder const& folder, std::string const& script) {
    auto const program = folder.write("bin/dot", "#!/bin/sh\n" + script);
    EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
    return folder.file("bin") + ":/usr/bin:/bin";
}

TEST(kx_workflow_graph, prints_dot_or_mermaid) {
    auto const dot = run_kx({"workflow", "graph", example("workflow.xml")});
    ASSERT_EQ(dot.exit_code, 0) << dot.err;
    EXPECT_EQ(dot.err, "");
    EXPECT_THAT(dot.out, StartsWith("digraph workflow {\n"));
    EXPECT_THAT(dot.out, HasSubstr("<b>Web server</b><br/><font point-size=\"9\" color=\"#57606a\">upload</font>"));
    EXPECT_EQ(run_kx({"workflow", "graph", "--dot", example("workflow.xml")}).out, dot.out);
    auto const mermaid = run_kx({"workflow", "graph", example("workflow.xml"), "--mermaid"});
    EXPECT_THAT(mermaid.out, StartsWith("flowchart LR\n"));
    EXPECT_THAT(mermaid.out, HasSubstr("  n4 ==>|\"on success\"| n5\n"));
    EXPECT_THAT(run_kx({"workflow", "graph", example("workflow.xml"), "--legend"}).out, HasSubstr("legend"));
    EXPECT_EQ(run_kx({"workflow", "graph", example("workflow.xml"), "--dot", "--mermaid"}).exit_code, 2);
}

TEST(kx_workflow_graph, tells_what_is_in_it_as_json) {
    auto const graph = run_kx({"--json", "workflow", "graph", example("workflow.xml")}).json();
    EXPECT_EQ(graph["name"], "Three bit rates to the web");
    ASSERT_EQ(graph["tasks"].size(), 7U);
    EXPECT_EQ(graph["tasks"][4]["kind"], "upload");
    EXPECT_EQ(graph["connections"][0]["output"], "dest-url");
    EXPECT_EQ(graph["connections"][3]["kind"], "order");
    EXPECT_EQ(graph["connections"][5]["kind"], "failure");
    EXPECT_EQ(graph["problems"], nlohmann::json::array());
}

TEST(kx_workflow_graph, writes_pictures_through_graphviz) {
    scratch_folder const folder;
    struct {
        char const* name;
        char const* begin;
    } const pictures[] = {{"news.svg", "<?xml"}, {"news.png", "\x89PNG"}, {"news.pdf", "%PDF"}, {"NEWS.SVG", "<?xml"}};
    for (auto const& each : pictures) {
        auto const file = folder.file(each.name);
        auto const result = run_kx({"workflow", "graph", example("workflow.xml"), "-o", file});
        ASSERT_EQ(result.exit_code, 0) << result.err << "(the package graphviz is needed)";
        EXPECT_EQ(result.out, file + ": 7 tasks, 6 connections\n");
        EXPECT_THAT(folder.read(each.name), StartsWith(each.begin));
    }
    auto const svg = folder.read("news.svg");
    for (auto const* text : {">Web server<", ">upload<", ">1080p<", ">Three bit rates to the web<"})
        EXPECT_THAT(svg, HasSubstr(text));
    EXPECT_THAT(svg, HasSubstr("</svg>"));
    EXPECT_THAT(svg, Not(HasSubstr("href")));
}

TEST(kx_workflow_graph, writes_the_languages_by_the_name_of_the_file) {
    scratch_folder const folder;
    auto const written = [&](char const* name, std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"workflow", "graph", example("workflow.xml"), "-o", folder.file(name)});
        auto const result = run_kx(more, {{"PATH", "/nowhere"}});
        return result.exit_code == 0 ? folder.read(name).substr(0, 7) : result.err;
    };
    EXPECT_EQ(written("a.dot"), "digraph");
    EXPECT_EQ(written("a.gv"), "digraph");
    EXPECT_EQ(written("a.Dot"), "digraph");
    EXPECT_EQ(written("a.mmd"), "flowcha");
    EXPECT_EQ(written("a.txt", {"--mermaid"}), "flowcha");
    EXPECT_EQ(written("noname", {"--dot"}), "digraph");
    EXPECT_THAT(written("b.txt"), HasSubstr("the name ends in none of .svg, .png"));
    EXPECT_THAT(written("b.svg", {"--mermaid"}), HasSubstr(".svg is no file of that language"));
    EXPECT_THAT(written("b.SVG", {"--mermaid"}), HasSubstr(".SVG is no file of that language"));
    EXPECT_THAT(written("b.mmd", {"--dot"}), HasSubstr(".mmd is no file of that language"));
    EXPECT_THAT(written("b.svg", {"--time-limit", "0"}), HasSubstr("must be 1 to 86400 seconds"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("b.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("b.svg")));
}

TEST(kx_workflow_graph, draws_a_submission_and_a_job_with_what_was_added) {
    scratch_folder const folder;
    auto const submission = run_kx({"workflow", "graph", example("submission.xml"), "--json"});
    ASSERT_EQ(submission.exit_code, 0) << submission.err;
    EXPECT_FALSE(submission.json()["tasks"].empty());

    auto const job = folder.file("a.job");
    ASSERT_EQ(run_kx({"finalize", "--workflow", example("workflow.xml"), "--file", "http://host/clip.mov", "-o", job})
                  .exit_code,
              0);
    auto const graph = run_kx({"workflow", "graph", job, "--json"}).json();
    std::vector<std::string> added;
    for (auto const& task : graph["tasks"])
        if (task.contains("added")) added.push_back(task["kind"]);
    EXPECT_THAT(added, testing::ElementsAre("localizer"));
    EXPECT_TRUE(graph["connections"].back()["added"]);
    EXPECT_FALSE(graph["connections"][0].contains("added"));
    EXPECT_THAT(run_kx({"workflow", "graph", job, "--legend"}).out, HasSubstr(">added<"));
}

TEST(kx_workflow_graph, shows_a_task_that_is_not_there) {
    scratch_folder const folder;
    auto document = kx_test::read_file(example("workflow.xml"));
    std::string const name = "<string key=\"to-wtid\">wtid:task/regular/mail/1.0#";
    document.replace(document.find(name) + name.size(), 4, "gone");
    auto const file = folder.write("news.xml", document);
    auto const graph = run_kx({"workflow", "graph", file, "--json"});
    ASSERT_EQ(graph.exit_code, 0) << graph.err;
    EXPECT_EQ(graph.json()["tasks"][7]["problem"], "no such task");
    EXPECT_THAT(run_kx({"workflow", "graph", file}).out, HasSubstr("dashed"));
}

TEST(kx_workflow_graph, shows_no_password_and_stays_one_drawing_whatever_a_task_is_called) {
    scratch_folder const folder;
    auto document = kx_test::read_file(example("workflow.xml"));
    std::string const name = "<string key=\"name\">Web server</string>";
    document.replace(document.find(name), name.size(),
                     "<string key=\"name\">ftp://ann:sesame@host/&lt;/b&gt;&gt;]; evil [x=&lt;&quot;\\N</string>");
    auto const file = folder.write("news.xml", document);
    auto const svg = folder.file("news.svg");
    ASSERT_EQ(run_kx({"workflow", "graph", file, "-o", svg}).exit_code, 0);
    EXPECT_THAT(folder.read("news.svg"), Not(HasSubstr("sesame")));
    EXPECT_THAT(folder.read("news.svg"), HasSubstr("ftp://ann:***@host/&lt;/b&gt;&gt;"));
    for (auto const* option : {"--dot", "--mermaid", "--json"})
        EXPECT_THAT(run_kx({"workflow", "graph", file, option}).out, Not(HasSubstr("sesame")));
}

TEST(kx_workflow_graph, says_which_package_is_missing_and_leaves_the_old_picture) {
    scratch_folder const folder;
    auto const file = folder.write("news.svg", "old");
    auto const result = run_kx({"workflow", "graph", example("workflow.xml"), "-o", file}, {{"PATH", "/nowhere"}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx: " + file +
                              ": there is no program \"dot\" on the PATH; it comes with the package graphviz. "
                              "Without it .dot and .mmd can be written\n");
    EXPECT_EQ(folder.read("news.svg"), "old");
}

TEST(kx_workflow_graph, tells_what_graphviz_says_when_it_fails) {
    scratch_folder const folder;
    auto const file = folder.write("news.svg", "old");
    struct {
        char const* script;
        char const* what;
    } const failing[] = {
        {"cat >/dev/null; echo 'Error: out of ink' >&2; exit 3\n", "Graphviz cannot draw it: dot: Error: out of ink\n"},
        {"exit 3\n", "Graphviz cannot draw it: dot: ended with 3\n"},
        {"cat >/dev/null\n", "Graphviz cannot draw it: dot: ended with 0\n"},
        {"echo half a picture; kill -9 $$\n", "Graphviz cannot draw it: dot: ended with 137\n"},
    };
    for (auto const& each : failing) {
        auto const result = run_kx({"workflow", "graph", example("workflow.xml"), "-o", file},
                                   {{"PATH", with_program(folder, each.script)}});
        EXPECT_EQ(result.exit_code, 1) << each.script;
        EXPECT_EQ(result.err, "kx: " + file + ": " + each.what);
        EXPECT_EQ(folder.read("news.svg"), "old");
    }
}

TEST(kx_workflow_graph, does_not_wait_for_ever) {
    scratch_folder const folder;
    auto const file = folder.file("news.svg");
    for (auto const* script : {"exec sleep 100\n", "exec sleep 100 <&- >&- 2>&-\n", "while :; do echo x; done\n"}) {
        auto const begin = std::chrono::steady_clock::now();
        auto const result = run_kx({"workflow", "graph", example("workflow.xml"), "-o", file, "--time-limit", "1"},
                                   {{"PATH", with_program(folder, script)}});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "kx: " + file + ": \"dot\" has not ended after 1 s and was killed\n");
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(kx_workflow_graph, gives_graphviz_all_of_a_big_drawing_and_takes_all_that_it_gives) {
    scratch_folder const folder;
    std::string tasks;
    for (int i = 0; i < 3000; ++i) {
        auto const id = std::to_string(i);
        tasks += "<properties><properties key=\"configuration\"/><string key=\"id\">wtid:task/regular/mail/1.0#" + id +
                 "</string><string key=\"name\">Task " + id +
                 "</string><string key=\"plugin-id\">task/regular/mail/1.0</string></properties>\n";
    }
    auto const file =
        folder.write("big.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"workflow\" version=\"7\">\n"
                                "<string key=\"name\">Big</string><list key=\"tasks\">" +
                                    tasks + "</list></document>\n");
    auto const out = folder.file("big.svg");
    // It writes back what it reads while it reads, ten times over.
    auto const echo = "while read -r line; do for i in 1 2 3 4 5 6 7 8 9 10; do echo \"$line\"; done; done\n";
    auto const result = run_kx({"workflow", "graph", file, "-o", out}, {{"PATH", with_program(folder, echo)}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const dot = run_kx({"workflow", "graph", file}).out;
    EXPECT_EQ(std::ranges::count(folder.read("big.svg"), '\n'), std::ranges::count(dot, '\n') * 10);
}

TEST(kx_workflow_graph, says_what_has_no_graph) {
    auto const result = run_kx({"workflow", "graph", example("task.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx: " + example("task.xml") + ": a task document, no workflow, submission or job\n");
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(run_kx({"workflow", "graph", example("encoder.xml")}).err, HasSubstr(": an encoder document, no "));
    EXPECT_EQ(run_kx({"workflow", "graph", "/no/such/file.xml"}).exit_code, 1);
}

} // namespace
