// kx identify, show, validate, convert and variables.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using kx_test::example;
using kx_test::run_kx;
using kx_test::scratch_folder;
using testing::HasSubstr;
using testing::Not;

constexpr char const* preset_text = "[video]\nname = Web 720p\nwidth = 1280\n";

constexpr char const* task_with_password = R"(<?xml version="1.0" encoding="UTF-8"?>
<document identifier="task" version="7">
  <properties key="configuration">
    <string key="password">hunter2</string>
    <string key="dest-dir-url">ftp://ann:sesame@host/in/</string>
  </properties>
  <string key="name">Server</string>
  <string key="plugin-id">task/regular/upload/1.0</string>
</document>
)";

TEST(kx_identify, tells_type_version_and_format_of_each_file) {
    scratch_folder const folder;
    auto const preset = folder.write("web.setting", preset_text);
    auto const result = run_kx({"--json", "identify", example("workflow.xml"), example("filter.xml"), preset});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const all = result.json();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["path"], example("workflow.xml"));
    EXPECT_EQ(all[0]["type"], "workflow");
    EXPECT_EQ(all[0]["version"], 7);
    EXPECT_EQ(all[0]["format"], "xml");
    EXPECT_EQ(all[1]["type"], "filter");
    EXPECT_EQ(all[2]["type"], "task");
    EXPECT_EQ(all[2]["format"], "setting");
    EXPECT_TRUE(all[2]["version"].is_null());
}

TEST(kx_identify, goes_on_after_a_file_that_is_none_and_fails_in_the_end) {
    scratch_folder const folder;
    auto const text = folder.write("notes.txt", "not a document");
    auto const result = run_kx({"identify", text, folder.file("missing.xml"), example("task.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err,
                HasSubstr("kx: " + text + ": byte 0: not a document: neither of XML nor of the binary format\n"));
    EXPECT_THAT(result.err, HasSubstr("missing.xml"));
    EXPECT_EQ(result.out, example("task.xml") + ": task, version 7, xml\n");
}

TEST(kx_identify, tells_identifier_and_version_of_a_foreign_or_future_document) {
    scratch_folder const folder;
    auto const file = folder.write("x.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"quux\" version=\"9\"/>\n");
    auto const result = run_kx({"identify", file});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, file + ": quux, version 9, xml\n");
}

TEST(kx_show, shows_a_document_as_a_tree_and_as_json) {
    auto const text = run_kx({"show", example("workflow.xml")});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("name: \"Three bit rates to the web\"\n"));
    EXPECT_THAT(text.out, HasSubstr("source-url: <deferred plain>\n"));

    auto const result = run_kx({"show", example("workflow.xml"), "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const tree = result.json();
    EXPECT_EQ(tree["name"], "Three bit rates to the web");
    EXPECT_EQ(tree["tasks"][0]["configuration"]["source-url"]["$special"]["type"], "deferred");
    EXPECT_EQ(tree["tasks"][0]["configuration"]["threads"], 0);
    EXPECT_EQ(tree["tasks"][0]["configuration"]["video"]["enabled"], true);
}

TEST(kx_show, hides_credentials_unless_told_to_reveal_them) {
    scratch_folder const folder;
    auto const file = folder.write("task.xml", task_with_password);
    auto const stored = folder.file("stored.xml");
    ASSERT_EQ(run_kx({"convert", file, stored}).exit_code, 0);
    EXPECT_THAT(folder.read("stored.xml"), Not(HasSubstr("hunter2")));
    EXPECT_THAT(folder.read("stored.xml"), Not(HasSubstr("sesame")));

    auto const hidden = run_kx({"show", stored});
    ASSERT_EQ(hidden.exit_code, 0) << hidden.err;
    EXPECT_THAT(hidden.out, Not(HasSubstr("hunter2")));
    EXPECT_THAT(hidden.out, Not(HasSubstr("sesame")));
    EXPECT_THAT(hidden.out, HasSubstr("password: \"********\"\n"));

    auto const revealed = run_kx({"show", "--reveal", stored});
    EXPECT_THAT(revealed.out, HasSubstr("password: \"hunter2\"\n"));
    EXPECT_THAT(revealed.out, HasSubstr("dest-dir-url: \"ftp://ann:sesame@host/in/\"\n"));
}

TEST(kx_show, names_file_and_place_of_what_is_broken_in_one_line) {
    scratch_folder const folder;
    auto const file =
        folder.write("broken.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"task\" version=\"7\">\n"
                                   "  <string key=\"name\">x</strin>\n</document>\n");
    auto const result = run_kx({"show", file});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, testing::StartsWith("kx: " + file + ": Invalid configuration data"));
    EXPECT_THAT(result.err, HasSubstr("line 3"));
    EXPECT_EQ(std::ranges::count(result.err, '\n'), 1);
}

TEST(kx_validate, finds_nothing_in_the_examples) {
    for (auto const* name :
         {"task.xml", "workflow.xml", "submission.xml", "file-source.xml", "monitor-source.xml", "edl-source.xml",
          "iseq-source.xml", "filter.xml", "encoder.xml", "packetizer.xml", "exporter.xml"}) {
        auto const result = run_kx({"validate", example(name)});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(result.out, example(name) + ": valid\n");
    }
}

TEST(kx_validate, tells_every_problem_with_its_place) {
    scratch_folder const folder;
    auto const file = folder.write("task.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<document identifier="task" version="7">
  <properties key="configuration">
    <string key="port">often</string>
  </properties>
  <string key="nmae">x</string>
  <string key="plugin-id">task/regular/mail/1.0</string>
</document>
)");
    auto const result = run_kx({"--json", "validate", file});
    EXPECT_EQ(result.exit_code, 1);
    auto const document = result.json()[0];
    EXPECT_EQ(document["valid"], false);
    auto const problems = document["problems"];
    ASSERT_GE(problems.size(), 3U);
    std::string const keys = R"(one of "configuration", "ext-meta", "flags", "id", "input-connections", )"
                             R"("kill-triggers", "name", "name-absent", "plugin-id", "post-actions", )"
                             R"("published-outputs", "requirements" and 1 more)";
    EXPECT_EQ(problems.back(),
              (nlohmann::json{{"severity", "error"},
                              {"line", 6},
                              {"column", 3},
                              {"task", ""},
                              {"path", "nmae"},
                              {"found", "an unknown key"},
                              {"allowed", keys},
                              {"suggestion", "\"name\""},
                              {"what", "nmae: found an unknown key, must be " + keys + " (did you mean \"name\"?)"}}));
    std::vector<std::string> paths;
    for (auto const& problem : problems)
        paths.push_back(problem["path"]);
    EXPECT_THAT(paths, testing::Contains("configuration{port}"));
}

TEST(kx_validate, tells_every_file_in_lines_that_editors_read) {
    auto const corpus = [](std::string const& name) {
        return kx_test::source_path("tests/kxclientutil/validation/corpus/" + name);
    };
    std::string const warned = corpus("connection-result-misspelt.xml");
    std::string const wrong = corpus("upload-word-in-capitals.xml");
    std::string const binary = corpus("binary-word-misspelt.bin");
    auto const result = run_kx({"validate", warned, wrong, binary, example("task.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "");
    std::string const words = R"(must be one of "fail", "rename", "replace" (did you mean "replace"?))";
    EXPECT_EQ(result.out,
              warned +
                  ":47:9: warning: workflow-meta{connections}[1]{result}: found the string \"sucess\", which stands "
                  "for whatever outcome, should be \"success\" or \"failure\" to wait for just that (did you mean "
                  "\"success\"?)\n" +
                  warned + ": valid\n" + wrong +
                  ":5:5: error: task \"Web server\": configuration{overwrite}: found the string \"Replace\", " + words +
                  "\n" + binary +
                  ": error: task \"Web server\": tasks[1]{configuration}{overwrite}: found the string \"replaec\", " +
                  words + "\n" + example("task.xml") + ": valid\n");
}

TEST(kx_validate, lets_warnings_pass) {
    auto const file = kx_test::source_path("tests/kxclientutil/validation/corpus/variable-misspelt.xml");
    EXPECT_EQ(run_kx({"validate", file}).exit_code, 0);
    auto const result = run_kx({"--json", "validate", file});
    EXPECT_EQ(result.exit_code, 0);
    auto const document = result.json()[0];
    EXPECT_EQ(document["valid"], true);
    ASSERT_EQ(document["problems"].size(), 1U);
    EXPECT_EQ(document["problems"][0]["severity"], "warning");
}

TEST(kx_validate, gives_an_error_as_a_problem_without_a_place) {
    scratch_folder const folder;
    auto const result = run_kx({"--json", "validate", folder.file("missing.xml")});
    EXPECT_EQ(result.exit_code, 1);
    auto const problem = result.json()[0]["problems"][0];
    EXPECT_TRUE(problem["line"].is_null());
    EXPECT_EQ(problem["severity"], "error");
    EXPECT_THAT(problem["found"].get<std::string>(), HasSubstr("missing.xml"));
    EXPECT_EQ(problem["what"], problem["found"]);
    EXPECT_EQ(result.err, "kx: " + problem["what"].get<std::string>() + '\n');
}

TEST(kx_validate, tells_a_limit_as_a_finding) {
    scratch_folder const folder;
    std::string deep = "<?xml version=\"1.0\"?>\n<document identifier=\"task\" version=\"7\">";
    for (int level = 0; level < 140; ++level)
        deep += "<properties key=\"a\">";
    for (int level = 0; level < 140; ++level)
        deep += "</properties>";
    auto const file = folder.write("deep.xml", deep + "</document>");
    auto const plain = run_kx({"validate", file, example("task.xml")});
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.err, "");
    EXPECT_THAT(plain.out, testing::StartsWith(file + ": error: line 2, column "));
    EXPECT_THAT(plain.out, HasSubstr("(limit nesting)"));
    EXPECT_THAT(plain.out, testing::EndsWith("\n" + example("task.xml") + ": valid\n"));
    auto const result = run_kx({"--json", "validate", file});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "");
    auto const told = result.json()[0];
    EXPECT_EQ(told["path"], file);
    EXPECT_EQ(told["valid"], false);
    ASSERT_EQ(told["problems"].size(), 1U);
    EXPECT_EQ(told["problems"][0]["severity"], "error");
    EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')),
              file + ": error: " + told["problems"][0]["what"].get<std::string>());
}

TEST(kx_validate, says_what_a_job_is) {
    scratch_folder const folder;
    auto const job = folder.file("news.job");
    ASSERT_EQ(run_kx({"finalize", "--workflow", example("workflow.xml"), "-o", job}).exit_code, 0);
    auto const result = run_kx({"validate", job, example("task.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx: " + job + ": a finalized job is no document; see kx original\n");
    EXPECT_EQ(result.out, example("task.xml") + ": valid\n");
}

TEST(kx_convert, writes_either_format_and_loses_nothing) {
    scratch_folder const folder;
    auto const binary = folder.file("workflow.bin");
    auto const xml = folder.file("workflow.xml");
    auto const first = run_kx({"convert", example("workflow.xml"), binary, "--format", "binary"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, binary + ": workflow, version 7, binary\n");
    ASSERT_EQ(run_kx({"convert", binary, xml, "--format", "xml"}).exit_code, 0);
    EXPECT_EQ(folder.read("workflow.xml"), kx_test::read_file(example("workflow.xml")));
    EXPECT_EQ(run_kx({"--json", "identify", binary}).json()[0]["format"], "binary");
}

TEST(kx_convert, leaves_urls_as_they_are) {
    scratch_folder const folder;
    std::string const stored = kx_test::read_file(example("file-source.xml"));
    auto const begin = stored.find("<string key=\"url\">") + 18;
    for (auto const* url : {"file:$USERHOMEPATH$//a.mov", "kxrc:/in/a.mov"}) {
        std::string document = stored;
        document.replace(begin, document.find('<', begin) - begin, url);
        auto const file = folder.write("files.xml", document);
        auto const out = folder.file("out.xml");
        ASSERT_EQ(run_kx({"convert", file, out}).exit_code, 0);
        EXPECT_EQ(folder.read("out.xml"), document);
        ASSERT_EQ(run_kx({"convert", folder.path().string() + "/", folder.path().string()}).exit_code, 0);
        EXPECT_EQ(folder.read("files.xml"), document);
    }
}

TEST(kx_convert, leaves_the_old_file_when_the_document_is_bad) {
    scratch_folder const folder;
    auto const out = folder.write("out.xml", "old");
    auto const result = run_kx({"convert", example("invalid/cut-off.xml"), out});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(folder.read("out.xml"), "old");
}

// Standard input and standard output.

TEST(kx_streams, stand_in_the_place_of_documents) {
    using kx_test::run_kx_reading;
    auto const document = kx_test::read_file(example("workflow.xml"));
    EXPECT_EQ(run_kx_reading(document, {"show", "-"}).out, run_kx({"show", example("workflow.xml")}).out);
    EXPECT_EQ(run_kx_reading(document, {"identify", "-"}).out, "-: workflow, version 7, xml\n");
    EXPECT_EQ(run_kx_reading(document, {"validate", "-"}).out, "-: valid\n");
    auto const binary = run_kx_reading(document, {"convert", "-", "-", "--format", "binary"});
    EXPECT_EQ(binary.exit_code, 0) << binary.err;
    auto const xml = run_kx_reading(binary.out, {"convert", "-", "-", "--format", "xml"});
    EXPECT_EQ(xml.out, document);
    EXPECT_EQ(xml.err, "");
    scratch_folder const folder;
    auto const file = folder.file("made.xml");
    EXPECT_EQ(run_kx_reading(binary.out, {"convert", "-", file}).out, file + ": workflow, version 7, binary\n");
    EXPECT_EQ(run_kx({"convert", file, "-", "--format", "xml"}).out, document);
    // A file that is named so has a name of another sort, too.
    auto const odd = folder.write("-", document);
    EXPECT_EQ(run_kx({"identify", odd}).out, odd + ": workflow, version 7, xml\n");
}

TEST(kx_streams, say_what_is_wrong_with_what_comes_in) {
    using kx_test::run_kx_reading;
    EXPECT_EQ(run_kx_reading("notes", {"show", "-"}).err, "kx: -: neither a document nor a job file\n");
    EXPECT_EQ(run_kx_reading("", {"convert", "-", "-"}).err, "kx: -: neither a document nor a job file\n");
    EXPECT_THAT(run_kx_reading("notes", {"validate", "-"}).out, HasSubstr("-: error: found no document"));
    EXPECT_THAT(run_kx_reading("notes", {"identify", "-"}).err, HasSubstr("kx: -: byte 0: not a document"));
    auto const document = kx_test::read_file(example("task.xml"));
    auto const twice = run_kx_reading(document, {"identify", "-", "-"});
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.out, "-: task, version 7, xml\n");
    EXPECT_EQ(twice.err, "kx: -: standard input can be read only once\n");
    scratch_folder const folder;
    auto const job = folder.file("news.job");
    ASSERT_EQ(run_kx({"finalize", "--workflow", example("workflow.xml"), "-o", job}).exit_code, 0);
    auto const sealed = folder.read("news.job");
    EXPECT_EQ(run_kx_reading(sealed, {"identify", "-"}).out, "-: job\n");
    EXPECT_EQ(run_kx_reading(sealed, {"show", "-"}).err,
              "kx: -: a finalized job is read from a file, not from standard input\n");
    EXPECT_EQ(run_kx_reading(sealed, {"validate", "-"}).err,
              "kx: -: a finalized job is no document; see kx original\n");
}

TEST(kx_streams, are_refused_where_they_make_no_sense) {
    std::vector<std::string> const refused[] = {
        {"workflow", "tag", "-", "gpu"},
        {"workflow", "graph", "-"},
        {"workflow", "add-task", "a", "-"},
        {"workflow", "connect", "a", "b", "c", "-o", "-"},
        {"finalize", "--workflow", "-", "-o", "x.job"},
        {"finalize", "--workflow", "x", "-o", "-"},
        {"original", "-"},
        {"task", "mbr", "hls", "-o", "-"},
        {"monitor", "--source", "-"},
        {"schema", "task", "-o", "-"},
    };
    for (auto const& arguments : refused) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, HasSubstr("'-' stands for standard input and output elsewhere, but not here"));
    }
    EXPECT_THAT(run_kx({"convert", example("task.xml"), "-", "--json"}).err,
                HasSubstr("with --json a document cannot go to standard output"));
    EXPECT_THAT(run_kx({"convert", example("versions"), "-"}).err, HasSubstr("a folder cannot go to standard output"));
}

TEST(kx, takes_no_password_from_the_command_line) {
    std::string const url = "ftp://me:geheim@127.0.0.1:1/x.xml";
    std::vector<std::string> const refused[] = {
        {"show", url},
        {"identify", "a", url},
        {"validate", url},
        {"convert", url, "a"},
        {"convert", "a", url},
        {"original", url},
        {"original", "a", "-o", url},
        {"schema", "task", "-o", url},
        {"finalize", "--workflow", url, "-o", "a"},
        {"finalize", "--submission", url, "-o", "a"},
        {"finalize", "--workflow", "a", "--file", url, "-o", "a"},
        {"finalize", "--workflow", "a", "--source", url, "-o", "a"},
        {"finalize", "--workflow", "a", "-o", url},
        {"workflow", "graph", url},
        {"workflow", "graph", "a", "-o", url},
        {"workflow", "add-task", url, "a"},
        {"workflow", "add-task", "a", url},
        {"workflow", "connect", url, "a", "b"},
        {"workflow", "disconnect", url, "a", "b"},
        {"workflow", "tag", url, "a"},
        {"workflow", "untag", "a", "b", "-o", url},
        {"task", "mbr", "hls", "-o", url},
        {"monitor", "--source", url},
        {"monitor", "/in/", "-o", url},
    };
    for (auto const& arguments : refused) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments) << result.err;
        EXPECT_THAT(result.err,
                    HasSubstr("a password does not belong on the command line; write the URL without it and "
                              "give it in the environment as KX_PASSWORD"));
        EXPECT_THAT(result.err, Not(HasSubstr("geheim")));
    }
}

TEST(kx_variables, lists_the_table_and_splits_a_text) {
    auto const table = run_kx({"variables", "--json"}).json();
    EXPECT_EQ(table.size(), 68U);
    EXPECT_EQ(table["source.url"], "kxvar:/#workflow.spawn-value");

    auto const split = run_kx({"variables", "$source.filename$_x.mov"});
    EXPECT_EQ(split.out, "variable  $source.filename$  kxvar:/?url.path_name#workflow.spawn-value\n"
                         "text      \"_x.mov\"\n");
}

TEST(kx, gives_json_also_when_it_fails) {
    scratch_folder const folder;
    auto const missing = folder.file("missing.xml");
    for (std::vector<std::string> const& arguments :
         {std::vector<std::string>{"show", missing},
          {"convert", missing, folder.file("out.xml")},
          {"original", missing},
          {"schema", "missing.xml"},
          {"workflow", "graph", missing},
          {"workflow", "tag", missing, "x"},
          {"finalize", "--workflow", missing, "-o", folder.file("out.job")}}) {
        auto all = arguments;
        all.insert(all.begin(), "--json");
        auto const result = run_kx(all);
        EXPECT_EQ(result.exit_code, 1) << testing::PrintToString(arguments);
        auto const errors = result.json()["errors"];
        ASSERT_EQ(errors.size(), 1U) << result.out;
        EXPECT_EQ("kx: " + errors[0].get<std::string>() + '\n', result.err);
        EXPECT_THAT(result.err, HasSubstr("missing.xml"));
    }
    auto const all = run_kx({"--json", "identify", missing});
    EXPECT_TRUE(all.json().is_array()) << "has said it in its own words: " << all.out;
}

TEST(kx, explains_itself_and_refuses_a_wrong_command_line) {
    auto const help = run_kx({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (auto const* command : {"identify", "show", "validate", "convert", "variables", "finalize", "original"}) {
        EXPECT_THAT(help.out, HasSubstr(command));
    }
    for (std::vector<std::string> const& command : {std::vector<std::string>{"schema"}, {"workflow", "tag"}}) {
        auto arguments = command;
        arguments.emplace_back("--help");
        auto const told = run_kx(arguments).out;
        EXPECT_THAT(told, HasSubstr("Every command takes --json"));
        EXPECT_THAT(told, HasSubstr("Exit codes: "));
    }
    EXPECT_EQ(run_kx({}).exit_code, 2);
    EXPECT_EQ(run_kx({"frobnicate"}).exit_code, 2);
    EXPECT_EQ(run_kx({"validat", "x.xml"}).err,
              "kx: there is no command 'validat' (did you mean 'validate'?), see kx --help\n");
    EXPECT_EQ(run_kx({"workflow", "grap", "x.xml"}).err,
              "kx: there is no command 'grap' (did you mean 'graph'?), see kx workflow --help\n");
    EXPECT_EQ(run_kx({"show"}).exit_code, 2);
    EXPECT_EQ(run_kx({"--version"}).exit_code, 0);
}

TEST(kx, finds_the_installation_by_option_by_environment_and_says_when_it_is_wrong) {
    auto const by_environment = kx_test::run_kx_bare({"identify", example("task.xml")},
                                                     {{"KX_INSTALLATION", kx_test::source_path("share/installation")}});
    EXPECT_EQ(by_environment.exit_code, 0) << by_environment.err;
    auto const wrong = kx_test::run_kx_bare({"--installation", "/no/such/folder", "show", example("task.xml")});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_THAT(wrong.err, HasSubstr("/no/such/folder"));
}

} // namespace
