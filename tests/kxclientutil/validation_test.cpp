#include "support/scratch_folder.h"

#include <kxclientutil/validation.h>

#include <kxbase/buffer.h>
#include <kxbase/errors.h>
#include <kxcore/constraint_db.h>
#include <kxcore/installation.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kxclientutil::document_problem;
using kxclientutil::e_problem_severity;
using kxclientutil::find_document_problems;
using kxclientutil::has_errors;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

kxcore::installation const& installation() {
    static auto const loaded = kxcore::installation::load(kx_test::source_path("share/installation"));
    return loaded;
}

std::vector<document_problem> problems_of(std::string_view content) {
    return find_document_problems(kxbase::buffer(content), installation().get_plugins(),
                                  installation().get_constraints());
}

std::vector<document_problem> problems_of_file(std::string const& path) {
    return find_document_problems(path, installation().get_plugins(), installation().get_constraints());
}

/// A document of seven lines and more: the members begin on line 3.
std::string document(std::string_view identifier, std::string_view members) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document identifier=\"" + std::string(identifier) +
           "\" version=\"7\">\n" + std::string(members) + "</document>\n";
}

TEST(validation, finds_nothing_wrong_with_any_example) {
    for (auto const& entry : std::filesystem::directory_iterator(kx_test::source_path("share/installation/examples"))) {
        if (!entry.is_regular_file()) continue;
        EXPECT_THAT(problems_of_file(entry.path()), IsEmpty()) << entry.path();
    }
}

TEST(validation, shows_no_password_of_a_url_that_names_a_task_or_a_member) {
    auto const problems =
        problems_of(document("task", "  <string key=\"ftp://ann:sesame@host/\">x</string>\n"
                                     "  <string key=\"name\">ftp://ann:sesame@host/</string>\n"
                                     "  <string key=\"plugin-id\">task/regular/delete/1.0</string>\n"));
    ASSERT_THAT(problems, SizeIs(2));
    for (auto const& problem : problems) {
        EXPECT_EQ(problem.task, "ftp://ann:***@host/");
        EXPECT_THAT(problem.path + problem.found + problem.to_string(), testing::Not(HasSubstr("sesame")));
    }
    EXPECT_EQ(problems[0].line, 3U) << "found by the key as it is";
    EXPECT_EQ(problems[0].path, "ftp://ann:***@host/");
}

TEST(validation, tells_each_problem_with_path_line_and_column) {
    auto const problems = problems_of(document("task", "  <string key=\"configuraton\">x</string>\n"
                                                       "  <int key=\"name\">5</int>\n"));
    ASSERT_THAT(problems, SizeIs(3));
    EXPECT_EQ(problems[0].path, "plugin-id");
    EXPECT_EQ(problems[0].line, 2U) << "what is missing at the root is told where the root begins";
    EXPECT_EQ(problems[0].column, 1U);
    EXPECT_EQ(problems[0].found, "");
    EXPECT_THAT(problems[0].message(), testing::StartsWith("plugin-id: missing, must be one of \"task/"));
    EXPECT_EQ(problems[1].path, "configuraton");
    EXPECT_EQ(problems[1].line, 3U);
    EXPECT_EQ(problems[1].column, 3U);
    EXPECT_EQ(problems[1].found, "an unknown key");
    EXPECT_EQ(problems[1].suggestion, "\"configuration\"");
    EXPECT_EQ(problems[2].path, "name");
    EXPECT_EQ(problems[2].line, 4U);
    EXPECT_EQ(problems[2].message(), "name: found the int 5, must be a string");
}

TEST(validation, writes_a_problem_as_one_line) {
    document_problem const error{.path = "tasks[0]{configuration}{retries}",
                                 .line = 4,
                                 .column = 7,
                                 .task = "Web \"server\"",
                                 .found = "the string \"3\"",
                                 .allowed = "an int",
                                 .suggestion = "3"};
    EXPECT_EQ(error.message(),
              "tasks[0]{configuration}{retries}: found the string \"3\", must be an int (did you mean 3?)");
    EXPECT_EQ(error.to_string(), "4:7: error: task \"Web \\\"server\\\"\": " + error.message());
    document_problem const warning{.severity = e_problem_severity::warning, .path = "a\nb", .allowed = "left out"};
    EXPECT_EQ(warning.to_string(), "warning: a\\x0ab: missing, should be left out");
    EXPECT_EQ(document_problem{.found = "no document"}.to_string(), "error: found no document");
}

TEST(validation, tells_errors_from_warnings) {
    document_problem const warning{.severity = e_problem_severity::warning};
    EXPECT_FALSE(has_errors({}));
    EXPECT_FALSE(has_errors({warning}));
    EXPECT_TRUE(has_errors({warning, document_problem{}}));
}

TEST(validation, judges_the_configuration_of_a_task_by_its_plugin) {
    auto const problems = problems_of(document("task", "  <properties key=\"configuration\">\n"
                                                       "    <string key=\"port\">often</string>\n"
                                                       "  </properties>\n"
                                                       "  <string key=\"plugin-id\">task/regular/mail/1.0</string>\n"));
    auto const port = std::ranges::find(problems, "configuration{port}", &document_problem::path);
    ASSERT_NE(port, problems.end());
    EXPECT_EQ(port->line, 4U);
    EXPECT_EQ(port->found, "the string \"often\"");
    EXPECT_EQ(port->allowed, "an int from 1 to 65535");
}

TEST(validation, judges_the_tasks_of_a_workflow_and_of_a_submission) {
    std::string const tasks = "<list key=\"tasks\"><properties>"
                              "<properties key=\"configuration\"><string key=\"source-ulr\">x</string></properties>"
                              "<string key=\"id\">wtid:task/regular/delete/1.0#a</string>"
                              "</properties></list>\n";
    auto const of_workflow = problems_of(document("workflow", tasks));
    ASSERT_THAT(of_workflow, SizeIs(2));
    EXPECT_EQ(of_workflow[0].path, "tasks[0]{configuration}{source-url}");
    EXPECT_EQ(of_workflow[0].task, "wtid:task/regular/delete/1.0#a");
    EXPECT_EQ(of_workflow[1].path, "tasks[0]{configuration}{source-ulr}");
    auto const of_submission =
        problems_of(document("submission", "<properties key=\"workflow\">" + tasks + "</properties>\n"));
    ASSERT_THAT(of_submission, SizeIs(2));
    EXPECT_EQ(of_submission[0].path, "workflow{tasks}[0]{configuration}{source-url}");
    EXPECT_EQ(of_submission[0].task, "wtid:task/regular/delete/1.0#a");
}

TEST(validation, judges_the_configuration_of_a_monitor) {
    std::string monitor = kx_test::read_file(kx_test::source_path("share/installation/examples/monitor-source.xml"));
    std::string const open = "<properties key=\"plugin-configuration\">";
    auto const place = monitor.find(open);
    ASSERT_NE(place, std::string::npos);
    monitor.insert(place + open.size(), "<string key=\"a-key-of-nobody\">x</string>");
    auto const problems = problems_of(monitor);
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_EQ(problems[0].path, "plugin-configuration{a-key-of-nobody}");
}

TEST(validation, tells_what_breaks_the_document_as_a_whole_and_nothing_else) {
    struct {
        std::string content;
        std::size_t line;
        char const* message;
    } const rows[] = {
        {"notes", 0, "found no document, must be XML that begins with the element <document>, or the binary format"},
        {document("playlist", ""), 2, "found a document of the unknown type \"playlist\", must be one of \"filter\", "},
        {document("task", "<int key=\"a\">x</int>\n"), 3, "a: found \"x\", must be an integer of 64 bits in decimal"},
        {document("task", "<list key=\"l\"><int>1</lint></list>\n"), 3,
         "l[0]: found a broken document: not well-formed XML: mismatched tag: "},
        {"<document identifier=\"task\" version=\"8\"/>", 1,
         "found version 8 of \"task\", which a later version of this system wrote, must be at most version 7"},
        {"<document identifier=\"filter\" version=\"3\"/>", 1,
         "found version 3 of \"filter\", must be version 7, since documents of this type are not upgraded"},
    };
    for (auto const& row : rows) {
        auto const problems = problems_of(row.content);
        ASSERT_THAT(problems, SizeIs(1)) << row.content;
        EXPECT_EQ(problems[0].line, row.line) << row.content;
        EXPECT_THAT(problems[0].message(), testing::StartsWith(row.message));
    }
}

TEST(validation, says_when_the_installation_has_no_constraint_of_the_type) {
    kxcore::constraint_db const empty;
    auto const problems =
        find_document_problems(kxbase::buffer(document("filter", "")), installation().get_plugins(), empty);
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_EQ(problems[0].message(), "found no constraint \"media.component-description\" in the installation, so that "
                                     "nobody can say what is valid");
}

TEST(validation, shows_no_credential) {
    auto const problems = problems_of(document("task", "  <properties key=\"configuration\">\n"
                                                       "    <int key=\"password\">918273645</int>\n"
                                                       "  </properties>\n"
                                                       "  <string key=\"plugin-id\">task/regular/mail/1.0</string>\n"));
    EXPECT_FALSE(problems.empty());
    for (auto const& problem : problems)
        EXPECT_THAT(problem.to_string(), testing::Not(HasSubstr("918273645")));
}

TEST(validation, judges_a_preset_as_the_task_that_it_stands_for) {
    kx_test::scratch_folder const folder;
    auto const preset = folder.write("web.setting", "[video]\nwidth = 1280\n");
    for (auto const& problem : problems_of_file(preset))
        EXPECT_EQ(problem.line, 0U);
}

TEST(validation, raises_for_a_file_that_cannot_be_read) {
    kx_test::scratch_folder const folder;
    EXPECT_THROW(static_cast<void>(problems_of_file(folder.file("missing.xml"))), kxbase::es::call);
}

} // namespace
