// kx workflow add-task, connect, disconnect, tag and untag.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using kx_test::example;
using kx_test::run_kx;
using kx_test::scratch_folder;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char const* encoder = "wtid:task/regular/ogencoder/1.0#1080p";
constexpr char const* upload = "wtid:task/regular/upload/1.0#web";

/// A copy of the example workflow that a test may change.
struct own_workflow {
    own_workflow() : file(folder.write("news.xml", kx_test::read_file(example("workflow.xml")))) {}

    [[nodiscard]] json tree() const { return run_kx({"show", file, "--json"}).json(); }
    [[nodiscard]] json connections() const { return tree()["workflow-meta"]["connections"]; }
    [[nodiscard]] std::string bytes() const { return folder.read("news.xml"); }
    [[nodiscard]] std::string format() const { return run_kx({"--json", "identify", file}).json()[0]["format"]; }

    scratch_folder folder;
    std::string file;
};

/// The tags that a document requires: name to whether a node must have it.
json tags_of(json const& document) {
    json tags = json::object();
    if (!document.contains("requirements")) return tags;
    auto const& members = document["requirements"]["$constraint"]["members"]["tags"]["members"];
    for (auto const& [name, constraint] : members.items())
        tags[name] = constraint["value"];
    return tags;
}

/// Fails with this one line, and leaves the file as it was.
void expect_refused(own_workflow const& workflow, std::vector<std::string> const& arguments, std::string const& what) {
    auto const before = workflow.bytes();
    auto const result = run_kx(arguments);
    EXPECT_EQ(result.exit_code, 1) << testing::PrintToString(arguments);
    EXPECT_THAT(result.err, StartsWith("kx: "));
    EXPECT_THAT(result.err, HasSubstr(what));
    EXPECT_EQ(std::ranges::count(result.err, '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(workflow.bytes(), before);
}

TEST(kx_workflow_add_task, shows_no_password_of_a_name_or_a_tag_that_is_a_url) {
    own_workflow const workflow;
    auto const task =
        workflow.folder.write("task.xml", "<?xml version=\"1.0\"?><document identifier=\"task\" version=\"7\">"
                                          "<string key=\"name\">ftp://ann:sesame@host/</string>"
                                          "<string key=\"plugin-id\">task/regular/delete/1.0</string></document>");
    auto const added = run_kx({"--json", "workflow", "add-task", workflow.file, task});
    EXPECT_EQ(added.json()["name"], "ftp://ann:***@host/");
    auto const tagged = run_kx({"--json", "workflow", "tag", workflow.file, "ftp://ann:sesame@host/", "--task",
                                added.json()["wtid"].get<std::string>()});
    EXPECT_EQ(tagged.json()["tag"], "ftp://ann:***@host/");
    EXPECT_THAT(tagged.out + tagged.err, testing::Not(HasSubstr("sesame")));
}

TEST(kx_workflow_add_task, adds_a_task_writes_the_workflow_back_and_prints_the_wtid) {
    own_workflow const workflow;
    auto const before = workflow.tree();
    auto const result = run_kx({"workflow", "add-task", workflow.file, example("task.xml")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_THAT(result.out, testing::MatchesRegex("wtid:task/regular/upload/1.0#[-0-9a-f]+\n"));
    auto after = workflow.tree();
    auto const added = after["tasks"].back();
    EXPECT_EQ(added["id"].get<std::string>() + "\n", result.out);
    EXPECT_EQ(added["name"], "Archive");
    after["tasks"].erase(after["tasks"].size() - 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(run_kx({"validate", workflow.file}).exit_code, 0);
}

TEST(kx_workflow_add_task, requires_and_excludes_tags_beside_those_of_the_task) {
    own_workflow const workflow;
    auto const result = run_kx({"workflow", "add-task", workflow.file, "--require", "office", example("task.xml"),
                                "--require", "night", "--exclude", "old", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const told = result.json();
    auto const added = workflow.tree()["tasks"].back();
    EXPECT_EQ(told["wtid"], added["id"]);
    EXPECT_EQ(told["path"], workflow.file);
    EXPECT_EQ(told["format"], "xml");
    EXPECT_EQ(told["name"], "Archive");
    EXPECT_EQ(tags_of(added),
              (json{{"office", true}, {"night", true}, {"old", false}, {"archive", true}, {"laptop", false}}));
}

TEST(kx_workflow_add_task, keeps_the_format_takes_presets_and_writes_elsewhere_when_asked) {
    own_workflow const workflow;
    auto const binary = workflow.folder.file("news.bin");
    ASSERT_EQ(run_kx({"convert", workflow.file, binary, "--format", "binary"}).exit_code, 0);
    auto const out = workflow.folder.file("out.bin");
    auto const before = workflow.folder.read("news.bin");
    ASSERT_EQ(run_kx({"workflow", "add-task", binary, example("web-720p.setting"), "-o", out}).exit_code, 0);
    EXPECT_EQ(workflow.folder.read("news.bin"), before);
    EXPECT_EQ(run_kx({"--json", "identify", out}).json()[0]["format"], "binary");
    EXPECT_EQ(run_kx({"show", out, "--json"}).json()["tasks"].size(), 8U);
}

TEST(kx_workflow_add_task, makes_the_workflow_when_asked_but_never_in_the_place_of_a_file) {
    scratch_folder const folder;
    auto const file = folder.file("late news.xml");
    auto const result = run_kx({"workflow", "add-task", "--new", file, example("task.xml")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const made = run_kx({"show", file, "--json"}).json();
    EXPECT_EQ(made["name"], "late news");
    ASSERT_EQ(made["tasks"].size(), 1U);
    EXPECT_EQ(made["tasks"][0]["id"].get<std::string>() + "\n", result.out);
    EXPECT_EQ(run_kx({"validate", file}).exit_code, 0);
    own_workflow const workflow;
    expect_refused(workflow, {"workflow", "add-task", "--new", workflow.file, example("task.xml")},
                   workflow.file + ": is there already; leave --new out to add to it");
    EXPECT_EQ(run_kx({"workflow", "add-task", "--new", workflow.file, example("task.xml"), "-o", file}).exit_code, 2);
    EXPECT_EQ(run_kx({"workflow", "add-task", folder.file("none.xml"), example("task.xml")}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.xml")));
}

TEST(kx_workflow_add_task, upgrades_a_workflow_of_an_old_version) {
    for (auto const* command : {"add-task", "tag"}) {
        scratch_folder const folder;
        auto const file = folder.write("old.xml", kx_test::read_file(example("versions/workflow/v1.xml")));
        std::string const what = command == std::string("tag") ? "gpu" : example("versions/task-upload/v1.xml");
        auto const result = run_kx({"workflow", command, file, what});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(run_kx({"--json", "identify", file}).json()[0]["version"], 7);
    }
}

TEST(kx_workflow_add_task, says_what_is_no_workflow_and_what_is_no_task) {
    own_workflow const workflow;
    expect_refused(workflow, {"workflow", "add-task", example("task.xml"), example("task.xml")},
                   example("task.xml") + ": a task document, no workflow");
    expect_refused(workflow, {"workflow", "add-task", workflow.file, example("workflow.xml")},
                   example("workflow.xml") + ": a workflow document, no task");
    expect_refused(workflow, {"workflow", "add-task", workflow.file, workflow.folder.file("none.xml")}, "none.xml");
    expect_refused(
        workflow,
        {"workflow", "add-task", workflow.file, example("task.xml"), "-o", workflow.folder.file("no/such/folder.xml")},
        "no/such/folder.xml");
}

TEST(kx_workflow_add_task, refuses_a_task_of_an_unknown_plugin) {
    own_workflow const workflow;
    auto const task =
        workflow.folder.write("task.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"task\" version=\"7\">\n"
                                          "<properties key=\"configuration\"/><string key=\"name\">x</string>"
                                          "<string key=\"plugin-id\">task/regular/none/1.0</string></document>\n");
    expect_refused(workflow, {"workflow", "add-task", workflow.file, task}, "task/regular/none/1.0");
}

TEST(kx_workflow_connect, draws_a_connection_of_each_form) {
    own_workflow const workflow;
    auto const before = workflow.connections();
    auto const exact = run_kx({"workflow", "connect", workflow.file, "1080p", upload, "--from-output", "dest-url",
                               "--to-input", "source-url"});
    ASSERT_EQ(exact.exit_code, 0) << exact.err;
    EXPECT_EQ(exact.out, workflow.file + ": \"1080p\" \xE2\x86\x92 \"Web server\", dest-url \xE2\x86\x92 source-url\n");
    auto const result =
        run_kx({"workflow", "connect", workflow.file, encoder, "desk@example.com", "--result", "any", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.json(), (json{{"path", workflow.file},
                                   {"format", "xml"},
                                   {"from", encoder},
                                   {"to", "wtid:task/regular/mail/1.0#done"},
                                   {"result", "any"}}));
    ASSERT_EQ(run_kx({"workflow", "connect", workflow.file, encoder, upload}).exit_code, 0);
    auto const after = workflow.connections();
    ASSERT_EQ(after.size(), before.size() + 3);
    EXPECT_EQ(
        after[6],
        (json{{"from-wtid", encoder}, {"from-node", "dest-url"}, {"to-wtid", upload}, {"to-node", "source-url"}}));
    EXPECT_EQ(after[7],
              (json{{"from-wtid", encoder}, {"to-wtid", "wtid:task/regular/mail/1.0#done"}, {"result", "any"}}));
    EXPECT_EQ(after[8], (json{{"from-wtid", encoder}, {"to-wtid", upload}}));
    EXPECT_EQ(run_kx({"validate", workflow.file}).exit_code, 0);
}

TEST(kx_workflow_connect, refuses_what_a_node_would_stumble_over_unless_forced) {
    own_workflow const workflow;
    auto const connect = [&](std::vector<std::string> more) {
        more.insert(more.begin(), {"workflow", "connect", workflow.file});
        return more;
    };
    struct {
        std::vector<std::string> arguments;
        char const* what;
    } const refused[] = {
        {{"1080p", "Web servr"}, "no task \"Web servr\" (did you mean \"Web server\"?)"},
        {{"nobody at all", "1080p"}, "no task \"nobody at all\"\n"},
        {{"1080p", "1080p"}, "the task \"1080p\" cannot wait for itself"},
        {{"1080p", "Web server", "--from-output", "dest-ur", "--to-input", "source-url"},
         "the task \"1080p\" has no output \"dest-ur\" (did you mean \"dest-url\"?)"},
        {{"1080p", "Web server", "--from-output", "dest-url", "--to-input", "sorce-url"},
         "the task \"Web server\" has no input \"sorce-url\" (did you mean \"source-url\"?)"},
        {{"1080p", "Web server", "--from-output", "dest-url", "--to-input", "x{"}, "has no input \"x{\""},
        {{"Web server", "1080p"},
         "would wait for the one before: \"Web server\" \xE2\x86\x92 \"1080p\" \xE2\x86\x92 "
         "\"Package\" \xE2\x86\x92 \"Web server\""},
        {{"Package", "Web server"}, "\"Package\" and \"Web server\" are connected like this already"},
    };
    for (auto const& each : refused)
        expect_refused(workflow, connect(each.arguments), each.what);
    EXPECT_EQ(run_kx(connect({"Web server", "1080p", "--force"})).exit_code, 0);
    EXPECT_EQ(run_kx(connect({"1080p", "Web server", "--from-output", "x", "--to-input", "y", "--force"})).exit_code,
              0);
    EXPECT_EQ(workflow.connections().size(), 8U);
    auto const judged = run_kx({"validate", workflow.file});
    EXPECT_EQ(judged.exit_code, 1);
    EXPECT_THAT(judged.out, HasSubstr("workflow-meta{connections}[7]"));
    // Who is not there cannot be named, forced or not.
    expect_refused(workflow, connect({"1080p", "Web servr", "--force"}), "no task");
}

TEST(kx_workflow_connect, asks_for_the_wtid_where_several_tasks_have_a_name) {
    own_workflow const workflow;
    std::string first = run_kx({"workflow", "add-task", workflow.file, example("task.xml")}).out;
    std::string second = run_kx({"workflow", "add-task", workflow.file, example("task.xml")}).out;
    first.pop_back();
    second.pop_back();
    expect_refused(workflow, {"workflow", "connect", workflow.file, "1080p", "Archive"},
                   "2 tasks are named \"Archive\"; say which by its wtid: " + first + ", " + second);
    EXPECT_EQ(run_kx({"workflow", "connect", workflow.file, "1080p", second}).exit_code, 0);
    EXPECT_EQ(workflow.connections().back()["to-wtid"], second);
}

TEST(kx_workflow_disconnect, removes_connections_also_those_of_tasks_that_are_not_there) {
    own_workflow const workflow;
    auto const removed = run_kx({"workflow", "disconnect", workflow.file, "Web server", "desk@example.com"});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out,
              workflow.file + ": 1 connection removed, \"Web server\" \xE2\x86\x92 \"desk@example.com\"\n");
    EXPECT_EQ(workflow.connections().size(), 5U);
    expect_refused(workflow, {"workflow", "disconnect", workflow.file, "Web server", "desk@example.com"},
                   "no connection leads from \"Web server\" to \"desk@example.com\"");
    expect_refused(workflow, {"workflow", "disconnect", workflow.file, "Web servr", "1080p"},
                   "did you mean \"Web server\"?");

    auto broken = workflow.bytes();
    std::string const name = "<string key=\"to-wtid\">wtid:task/regular/mbr/1.0#";
    broken.replace(broken.find(name) + name.size(), 7, "gone");
    workflow.folder.write("news.xml", broken);
    auto const gone =
        run_kx({"workflow", "disconnect", workflow.file, "1080p", "wtid:task/regular/mbr/1.0#gone", "--json"});
    ASSERT_EQ(gone.exit_code, 0) << gone.err;
    EXPECT_EQ(gone.json()["removed"], 1);
}

TEST(kx_workflow_tag, tags_a_workflow_a_task_in_it_and_a_task_document) {
    own_workflow const workflow;
    auto const whole = run_kx({"workflow", "tag", workflow.file, "gpu"});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(whole.out, workflow.file + ": the workflow asks for nodes with the tag \"gpu\"\n");
    auto const task = run_kx({"workflow", "tag", workflow.file, "laptop", "--exclude", "--task", "720p"});
    ASSERT_EQ(task.exit_code, 0) << task.err;
    EXPECT_EQ(task.out, workflow.file + ": the task \"720p\" refuses nodes with the tag \"laptop\"\n");
    ASSERT_EQ(run_kx({"workflow", "tag", workflow.file, "fast", "--task", encoder}).exit_code, 0);
    auto const tree = workflow.tree();
    EXPECT_EQ(tags_of(tree), (json{{"gpu", true}}));
    EXPECT_EQ(tags_of(tree["tasks"][0]), (json{{"fast", true}}));
    EXPECT_EQ(tags_of(tree["tasks"][1]), (json{{"laptop", false}}));
    EXPECT_EQ(tags_of(tree["tasks"][2]), json::object());
    EXPECT_EQ(run_kx({"validate", workflow.file}).exit_code, 0);

    auto const document = workflow.folder.write("task.xml", kx_test::read_file(example("task.xml")));
    auto const told = run_kx({"workflow", "tag", document, "night", "--json"});
    ASSERT_EQ(told.exit_code, 0) << told.err;
    EXPECT_EQ(told.json(),
              (json{{"path", document}, {"format", "xml"}, {"changed", "task"}, {"tag", "night"}, {"required", true}}));
    EXPECT_EQ(tags_of(run_kx({"show", document, "--json"}).json())["night"], true);
}

TEST(kx_workflow_untag, takes_tags_back_until_the_file_is_as_it_was) {
    own_workflow const workflow;
    auto const before = workflow.bytes();
    for (auto const* task : {"", "1080p"}) {
        std::vector<std::string> arguments = {"workflow", "tag", workflow.file, "gpu"};
        if (*task != '\0') arguments.insert(arguments.end(), {"--task", task});
        ASSERT_EQ(run_kx(arguments).exit_code, 0);
        EXPECT_NE(workflow.bytes(), before);
        arguments[1] = "untag";
        auto const result = run_kx(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(workflow.bytes(), before);
    }
    auto const nothing = run_kx({"workflow", "untag", workflow.file, "gpu"});
    EXPECT_EQ(nothing.exit_code, 0);
    EXPECT_EQ(nothing.err, "");
    EXPECT_EQ(nothing.out, workflow.file + ": the workflow has no tag \"gpu\", unchanged\n");
    EXPECT_EQ(workflow.bytes(), before);
}

TEST(kx_workflow_untag, leaves_a_document_without_the_tag_as_it_is) {
    scratch_folder const folder;
    for (auto const* name : {"versions/workflow/v1.xml", "workflow.xml"}) {
        auto const stored = kx_test::read_file(example(name)) + "<!-- by hand -->\n";
        auto const file = folder.write("old.xml", stored);
        auto const result = run_kx({"workflow", "untag", file, "gpu", "--json"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(
            result.json(),
            (json{{"path", file}, {"format", "xml"}, {"changed", nullptr}, {"tag", "gpu"}, {"required", nullptr}}));
        EXPECT_EQ(folder.read("old.xml"), stored);
        auto const out = folder.file("out.xml");
        EXPECT_EQ(run_kx({"workflow", "untag", file, "gpu", "-o", out}).out,
                  out + ": the workflow has no tag \"gpu\", unchanged\n");
        EXPECT_EQ(run_kx({"--json", "identify", out}).json()[0]["version"], 7);
        EXPECT_EQ(folder.read("old.xml"), stored);
    }
}

TEST(kx_workflow, leaves_placeholders_in_what_it_changes) {
    scratch_folder const folder;
    auto const task = folder.file("task.xml");
    auto const file = folder.file("news.xml");
    std::map<std::string, std::string> const around = {{"HOME", folder.path().string()}};
    std::string const url = "file:$USERHOMEPATH$/x";
    ASSERT_EQ(run_kx({"task", "delete", "Tidy", "/x", "--set", "source-url=" + url, "-o", task}, around).exit_code, 0);
    std::vector<std::string> const edits[] = {
        {"add-task", "--new", file, task},       {"add-task", file, example("task.xml"), "--require", "office"},
        {"tag", file, "gpu", "--task", "Tidy"},  {"connect", file, "Tidy", "Archive", "--result", "success"},
        {"disconnect", file, "Tidy", "Archive"}, {"untag", file, "gpu", "--task", "Tidy"},
    };
    for (auto edit : edits) {
        edit.insert(edit.begin(), "workflow");
        auto const done = run_kx(edit, around);
        EXPECT_EQ(done.exit_code, 0) << done.err;
        EXPECT_THAT(folder.read("news.xml"), HasSubstr(">" + url + "<")) << testing::PrintToString(edit);
    }
}

TEST(kx_workflow_tag, says_what_it_cannot_tag) {
    own_workflow const workflow;
    expect_refused(workflow, {"workflow", "tag", workflow.file, "x", "--task", "72p"},
                   "no task \"72p\" (did you mean \"720p\"?)");
    expect_refused(workflow, {"workflow", "tag", example("task.xml"), "x", "--task", "720p"},
                   "a task document, no workflow");
    expect_refused(workflow, {"workflow", "tag", example("filter.xml"), "x"},
                   "a filter document, no workflow and no task");
    expect_refused(workflow, {"workflow", "tag", example("web-720p.setting"), "x"}, "a preset holds no tags");
    auto const out = workflow.folder.file("web.xml");
    EXPECT_EQ(run_kx({"workflow", "tag", example("web-720p.setting"), "x", "-o", out}).exit_code, 0);
    EXPECT_EQ(tags_of(run_kx({"show", out, "--json"}).json()), (json{{"x", true}}));
}

TEST(kx_workflow, is_refused_with_a_wrong_command_line_in_one_line) {
    std::vector<std::vector<std::string>> const wrong = {
        {"workflow"},
        {"workflow", "frobnicate"},
        {"workflow", "graph"},
        {"workflow", "graph", ""},
        {"workflow", "add-task", "a"},
        {"workflow", "add-task", "a", "b", "-o", ""},
        {"workflow", "add-task", "a", "b", "--require", ""},
        {"workflow", "connect", "a", "b"},
        {"workflow", "connect", "a", "b", "c", "--from-output", "x"},
        {"workflow", "connect", "a", "b", "c", "--to-input", "x"},
        {"workflow", "connect", "a", "b", "c", "--from-output", "x", "--to-input", ""},
        {"workflow", "connect", "a", "b", "c", "--from-output", "x", "--to-input", "y", "--result", "any"},
        {"workflow", "connect", "a", "b", "c", "--result", "maybe"},
        {"workflow", "disconnect", "a", "b"},
        {"workflow", "tag", "a"},
        {"workflow", "tag", "a", ""},
        {"workflow", "untag", "a", "b", "--exclude"},
    };
    for (auto const& arguments : wrong) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, StartsWith("kx: ")) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, testing::EndsWith(" --help\n"));
        EXPECT_EQ(std::ranges::count(result.err, '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_THAT(run_kx({"workflow", "tag"}).err, HasSubstr("see kx workflow tag --help"));
    auto const help = run_kx({"workflow", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (auto const* command : {"graph", "add-task", "connect", "disconnect", "tag", "untag"})
        EXPECT_THAT(help.out, HasSubstr(command));
}

} // namespace
