// What reaches the terminal: errors in one line, no credential, no control character, and nothing lost in silence.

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
using testing::StartsWith;

std::ptrdiff_t lines_of(std::string const& text) {
    return std::ranges::count(text, '\n');
}

TEST(kx_errors, of_the_command_line_are_one_line_too) {
    std::vector<std::vector<std::string>> const wrong = {
        {},
        {"frobnicate"},
        {"show"},
        {"show", "a", "b"},
        {"show", "--frobnicate", "a"},
        {"variables", "a", "b"},
        {"convert", "a", "b", "--format", "yaml"},
        {"convert", "a", ""},
        {"finalize"},
        {"finalize", "--workflow", "", "--file", "a", "-o", "b"},
        {"finalize", "--workflow", "a", "--file", "", "-o", "b"},
        {"finalize", "--workflow", "a", "--file", "b", "-o", ""},
        {"finalize", "--workflow", "a", "--file", "b", "--source", "c", "-o", "d"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "x"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "=x"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "x:=1.5"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "x:=null"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "x:=9223372036854775808"},
        {"finalize", "--workflow", "a", "-o", "b", "--in", "x:=99999999999999999999"},
        {"finalize", "--workflow", "a", "-o", "b", "--task-in", "x=1"},
        {"finalize", "--workflow", "a", "-o", "b", "--type-in", ":x=1"},
    };
    for (auto const& arguments : wrong) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, StartsWith("kx: ")) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, testing::EndsWith(" --help\n"));
        EXPECT_EQ(lines_of(result.err), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_THAT(run_kx({"show"}).err, HasSubstr("see kx show --help"));
}

TEST(kx_errors, refuse_a_priority_that_is_no_number_of_64_bits) {
    scratch_folder const folder;
    auto const job = folder.file("a.job");
    for (auto const* priority : {"99999999999999999999", "9223372036854775808", "-9223372036854775809", "5x", "0x10",
                                 "1.5", "", " 5", "high"}) {
        auto const result =
            run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "--priority", priority, "-o", job});
        EXPECT_EQ(result.exit_code, 2) << priority;
        EXPECT_FALSE(std::filesystem::exists(job)) << priority;
    }
    for (auto const* priority : {"9223372036854775807", "-9223372036854775808", "0"}) {
        ASSERT_EQ(run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "--priority", priority, "-o", job})
                      .exit_code,
                  0)
            << priority;
        EXPECT_EQ(run_kx({"show", job, "--json"}).json()["workflow"]["configuration"]["priority"].dump(), priority);
    }
}

TEST(kx_errors, refuse_values_that_are_nested_too_deep) {
    scratch_folder const folder;
    for (std::size_t const levels : {200U, 40'000U}) {
        auto const result = run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "-o", folder.file("a.job"),
                                    "--in", "threads:=" + std::string(levels, '[') + std::string(levels, ']')});
        EXPECT_EQ(result.exit_code, 2) << levels;
        EXPECT_THAT(result.err, HasSubstr("nested deeper than 128 levels (limit nesting)"));
        EXPECT_LT(result.err.size(), 1000U);
    }
}

TEST(kx_errors, name_the_file_that_they_are_about) {
    scratch_folder const folder;
    std::filesystem::create_directory(folder.file("folder"));
    auto const converted = run_kx({"convert", example("task.xml"), folder.file("folder")});
    EXPECT_EQ(converted.exit_code, 1);
    EXPECT_THAT(converted.err, StartsWith("kx: " + folder.file("folder") + ": "));
    auto const job = folder.file("a.job");
    ASSERT_EQ(run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "-o", job}).exit_code, 0);
    auto const written = run_kx({"original", job, "-o", folder.file("folder")});
    EXPECT_EQ(written.exit_code, 1);
    EXPECT_THAT(written.err, StartsWith("kx: " + folder.file("folder") + ": "));
}

TEST(kx_errors, of_an_installation_name_it_once_with_a_line_for_each) {
    scratch_folder const folder;
    auto const result = kx_test::run_kx_bare(
        {"--installation", folder.path().string(), "identify", example("task.xml"), example("filter.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx: " + folder.file("constraints") + ": this folder does not exist\nkx: " +
                              folder.file("plugins") + ": this folder does not exist\n");
}

TEST(kx_errors, are_not_told_twice_as_a_warning_and_as_an_error) {
    scratch_folder const folder;
    auto const result = run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "--type-in",
                                "encoder:no-such=1", "-o", folder.file("a.job")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "kx: " + example("workflow-proxy.xml") + ": 'no-such' isn't a possible input for task type 'encoder'\n");
}

TEST(kx_errors, stand_in_the_json_of_each_file) {
    scratch_folder const folder;
    auto const missing = folder.file("missing.xml");
    auto const identified = run_kx({"--json", "identify", missing, example("task.xml")});
    EXPECT_EQ(identified.exit_code, 1);
    auto const all = identified.json();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0]["path"], missing);
    EXPECT_THAT(all[0]["error"].get<std::string>(), HasSubstr("No such file"));
    EXPECT_EQ(all[1]["type"], "task");
    auto const judged = run_kx({"--json", "validate", missing}).json();
    ASSERT_EQ(judged.size(), 1U);
    EXPECT_EQ(judged[0]["valid"], false);
    EXPECT_THAT(judged[0]["problems"][0]["what"].get<std::string>(), HasSubstr("No such file"));
}

TEST(kx_errors, tell_of_a_preset_that_is_not_there) {
    scratch_folder const folder;
    for (auto const* command : {"identify", "show", "validate"}) {
        auto const result = run_kx({command, folder.file("missing.setting")});
        EXPECT_EQ(result.exit_code, 1) << command;
        EXPECT_THAT(result.err, HasSubstr("No such file")) << command;
    }
}

TEST(kx_errors, tell_of_a_full_standard_output) {
    scratch_folder const folder;
    std::string const shell = "KX_KEY_FILE=/nonexistent '" KX_TOOL "' --installation '" +
                              kx_test::source_path("share/installation") + "' show '" + example("task.xml") +
                              "' > /dev/full 2> '" + folder.file("err") + "'";
    int const status = std::system(shell.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(folder.read("err"), "kx: standard output: No space left on device\n");
}

// The password that the environment has for URLs is shown to nobody.
TEST(kx_credentials, appear_nowhere) {
    scratch_folder const folder;
    auto const workflow = example("workflow-proxy.xml");
    auto const job = folder.file("a.job");
    auto const clip = folder.write("a.mov", "a");
    std::vector<std::vector<std::string>> const uses = {
        {"identify", "foo://ann@host/x.xml"},
        {"--json", "identify", "foo://ann@host/x.xml"},
        {"show", "file://ann@host/x.xml"},
        {"--json", "validate", "file://ann@host/x.xml"},
        {"validate", "foo://ann@host/x.xml"},
        {"original", "ftp://ann@host/x.job"},
        {"convert", example("task.xml"), "foo://ann@host/x.xml"},
        {"show", "a", "ftp://ann@host/x.xml"},
        {"finalize", "--workflow", "foo://ann@host/x.xml", "--file", clip, "-o", job},
        {"finalize", "--workflow", workflow, "--file", "file://ann@host/a.mov", "--as-resources", "-o", job},
        {"finalize", "--workflow", workflow, "--file", "file://ann@host/a.mov", "-o", job},
        {"finalize", "--workflow", workflow, "--file", "kxrc://ann@host/a.mov", "-o", job},
        {"--json", "finalize", "--workflow", workflow, "--file", "kxrc://ann@host/a.mov", "-o", job},
        {"finalize", "--workflow", workflow, "--file", clip, "-o", "ftp://ann@host/x.job"},
        {"finalize", "--workflow", workflow, "--file", clip, "-o", job, "--in", "ftp://ann:sesame@host/"},
        {"finalize", "--workflow", workflow, "--file", clip, "-o", job, "--in", "source-url=ftp://ann:sesame@host/"},
        {"--verbose", "finalize", "--workflow", workflow, "--file", "ftp://ann@host/a.mov", "-o", job},
        {"show", job},
        {"show", job, "--json"},
        {"original", job},
        {"original", job, "--json"},
    };
    for (auto const& arguments : uses) {
        auto const result = run_kx(arguments, {{"KX_PASSWORD", "sesame"}});
        EXPECT_THAT(result.out, Not(HasSubstr("sesame"))) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, Not(HasSubstr("sesame"))) << testing::PrintToString(arguments);
        EXPECT_FALSE(result.out.empty() && result.err.empty());
    }
    EXPECT_THAT(folder.read("a.job"), Not(HasSubstr("sesame")));
    EXPECT_THAT(run_kx({"show", job, "--reveal"}).out, HasSubstr("sesame"));
    // The original that is kept inside, compressed, holds the password as well.
    auto const kept = [&](std::vector<std::string> const& options) {
        std::vector<std::string> arguments{"show", job, "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run_kx(arguments).json()["ext-meta"]["compressed-original"];
    };
    EXPECT_EQ(kept({}), "********");
    EXPECT_TRUE(kept({"--reveal"}).contains("$binary"));
}

TEST(kx_credentials, are_hidden_wherever_they_stand_in_a_document) {
    scratch_folder const folder;
    auto const file = folder.write("task.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<document identifier="task" version="7">
  <properties key="configuration">
    <list key="source-urls"><string>ftp://ann:sesame@host/a.mov</string></list>
    <string key="remark">see ftp://host/</string>
    <string key="server">smtp://ann:sesame@host/</string>
    <list key="old-passwords"><string>sesame</string></list>
  </properties>
  <properties key="ext-meta"><string key="password">sesame</string></properties>
  <string key="name">Server</string>
  <string key="plugin-id">task/regular/upload/1.0</string>
</document>
)");
    for (auto const* form : {"--json", "--verbose"}) {
        auto const result = run_kx({form, "show", file});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_THAT(result.out, Not(HasSubstr("sesame")));
        EXPECT_THAT(result.out, HasSubstr("ftp://ann:***@host/a.mov"));
        EXPECT_THAT(result.out, HasSubstr("see ftp://host/"));
    }
    EXPECT_THAT(run_kx({"show", "--reveal", file}).out, HasSubstr("smtp://ann:sesame@host/"));
}

TEST(kx_output, holds_no_control_character_of_a_name) {
    scratch_folder const folder;
    auto const odd = folder.write("a\n\x1b[31m.xml", kx_test::read_file(example("task.xml")));
    auto const job = folder.file("a.job");
    auto const named =
        run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "--name", "x\ny\x1b", "-o", job});
    std::vector<std::vector<std::string>> const uses = {
        {"identify", odd}, {"validate", odd}, {"convert", odd, odd}, {"identify", odd + "\n"}, {"show", odd + "\x1b"}};
    EXPECT_THAT(named.out, HasSubstr("the job \"x\\ny\\x1B\""));
    for (auto const& arguments : uses) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(lines_of(result.out + result.err), 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("\x1b")));
        EXPECT_THAT(result.out + result.err, HasSubstr("a\\n\\x1B[31m.xml"));
    }
    EXPECT_EQ(run_kx({"--json", "identify", odd}).json()[0]["path"], odd);
}

TEST(kx_output, takes_texts_that_are_not_utf_8) {
    auto const split = run_kx({"variables", "\xff$uuid$"});
    EXPECT_EQ(split.exit_code, 0) << split.err;
    EXPECT_THAT(split.out, HasSubstr("variable  $uuid$  kxvar:/#uuid\n"));
    EXPECT_EQ(run_kx({"--json", "variables", "\xff$uuid$"}).json().size(), 2U);
}

TEST(kx_finalize, warns_of_values_for_nobody) {
    scratch_folder const folder;
    auto const result = run_kx({"finalize", "--workflow", example("workflow-proxy.xml"), "-o", folder.file("a.job"),
                                "--task-in", "nobody:threads:=4", "--type-in", "nothing:threads:=4"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.err, HasSubstr("kx: warning: --task-in: no task is named 'nobody'\n"));
    EXPECT_THAT(result.err, HasSubstr("kx: warning: --type-in: no task is of the type 'nothing'\n"));
}

TEST(kx_finalize, refuses_a_folder_that_should_travel) {
    scratch_folder const folder;
    std::vector<std::string> arguments = {
        "finalize", "--workflow",        example("workflow-proxy.xml"), "--file", folder.path().string(),
        "-o",       folder.file("a.job")};
    auto const warned = run_kx(arguments);
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_THAT(warned.err, HasSubstr(": a folder, not a file\n"));
    arguments.emplace_back("--as-resources");
    auto const refused = run_kx(arguments);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("a folder, not a file: " + folder.path().string()));
}

} // namespace
