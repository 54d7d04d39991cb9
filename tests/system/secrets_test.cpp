// What is secret is shown by no command, and lies in no job file in the clear; and how it stays off the command line.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using kx_test::operator+; // NOLINT(misc-unused-using-decls): it is used; the check does not know operators
using kx_test::run_kx;
using kx_test::scratch_folder;
using kx_test::strings;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr char const* marker = "g3heim";
constexpr char const* marker_in_base64 = "ZzNoZWlt";

auto holds_no_secret() {
    return AllOf(Not(HasSubstr(marker)), Not(HasSubstr(marker_in_base64)));
}

/// The members of a mail task, with others.
std::string task_members(std::string const& configuration, std::string const& name = "Desk") {
    return R"(<properties key="configuration">
    <list key="body"><string>Done</string></list>
    <string key="from-mail">encoding@example.com</string>
    <string key="server">mail.example.com</string>
    <list key="subject"><string>Online</string></list>
    <string key="to-mail">desk@example.com</string>
)" + configuration +
           R"(</properties>
  <string key="id">wtid:task/regular/mail/1.0#desk</string>
  <string key="name">)" +
           name + R"(</string>
  <string key="plugin-id">task/regular/mail/1.0</string>
)";
}

std::string document(std::string const& type, std::string const& members) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<document identifier=")" +
           type + "\" version=\"7\">\n" + members + "</document>\n";
}

std::string workflow_document(std::string const& configuration) {
    return document("workflow", "<string key=\"name\">News</string>\n<list key=\"tasks\"><properties>\n" +
                                    task_members(configuration) + "</properties></list>\n");
}

/// Every command that shows what is in a document or in a job of it.
void expect_shown_nowhere(std::string const& configuration) {
    scratch_folder const folder;
    auto const task = folder.write("task.xml", document("task", task_members(configuration)));
    auto const plain = folder.write("plain.xml", document("task", task_members("")));
    auto const workflow = folder.write("news.xml", workflow_document(configuration));
    auto const clip = folder.write("a.mov", "a");
    auto const job = folder.file("news.job");
    strings const uses[] = {
        {"finalize", "--workflow", workflow, "--file", clip, "--explain", "-o", job},
        {"finalize", "--workflow", workflow, "--file", clip, "--explain", "--json"},
        {"show", task},
        {"show", task, "--json"},
        {"show", job},
        {"show", job, "--json"},
        {"original", job},
        {"original", job, "--json"},
        {"diff", task, plain},
        {"diff", plain, task, "--whole"},
        {"diff", task, plain, "--json"},
        {"diff", workflow, job, "--whole", "--json"},
        {"validate", task},
        {"validate", task, "--json"},
    };
    for (strings const& arguments : uses) {
        auto const result = run_kx(arguments);
        ASSERT_LT(result.exit_code, 2) << result.err;
        EXPECT_THAT(result.out, holds_no_secret()) << testing::PrintToString(arguments) << configuration;
        EXPECT_THAT(result.err, holds_no_secret()) << testing::PrintToString(arguments) << configuration;
    }
    ASSERT_TRUE(std::filesystem::exists(job));
    EXPECT_THAT(folder.read("news.job"), AllOf(holds_no_secret(), Not(HasSubstr("mail.example.com")))) << "not sealed";
    EXPECT_THAT(run_kx({"show", job, "--json", "--reveal"}).out,
                testing::AnyOf(HasSubstr(marker), HasSubstr(marker_in_base64)));
}

TEST(kx_secrets, are_shown_nowhere_under_any_name_and_in_any_url) {
    expect_shown_nowhere(R"(<string key="api-token">g3heim</string>
<string key="accessKey">$encoder.name$ g3heim</string>
<binary key="private_key">ZzNoZWlt</binary>
<list key="old-passwords"><string>g3heim</string></list>
<properties key="credentials"><list key="all"><properties><string key="word">g3heim</string></properties></list></properties>
<string key="done">http://host/?a=1&amp;p%41SSword=g3heim</string>
<list key="hooks"><string>$encoder.name$ http://host/?TOKEN=g3heim</string><string>ftp://me:g3heim@host/</string></list>
<string key="remark">first http://me:g3heim@host/, then http://host/#access_token=g3heim</string>
)");
}

/// Members by chance, with the marker in them.
class marked_members {
public:
    explicit marked_members(unsigned int seed) : random_(seed) {}

    [[nodiscard]] std::string make() {
        // Half of them are sealed for what comes by chance alone.
        std::string members = pick(2) == 0 ? "<string key=\"token\">g3heim</string>\n" : "";
        for (std::size_t count = 1 + pick(6); count > 0; --count)
            members += member("k" + std::to_string(count), 3, false);
        return members;
    }

private:
    [[nodiscard]] std::size_t pick(std::size_t count) { return random_() % count; }

    [[nodiscard]] std::string member(std::string const& stem, int depth, bool in_secret) {
        static constexpr char const* names[] = {"Pass-Phrase", "api_key", "SECRET", "passwd"};
        bool const named = pick(3) == 0;
        return value(" key=\"" + stem + (named ? names[pick(4)] : "plain") + '"', depth, in_secret || named);
    }

    [[nodiscard]] std::string value(std::string const& key, int depth, bool in_secret) {
        if (depth > 0 && pick(4) == 0)
            return "<properties" + key + ">" + member("a", depth - 1, in_secret) + member("b", depth - 1, in_secret) +
                   "</properties>\n";
        if (depth > 0 && pick(4) == 0)
            return "<list" + key + ">" + value("", depth - 1, in_secret) + value("", depth - 1, in_secret) +
                   "</list>\n";
        static constexpr char const* urls[] = {"ftp://me:g3heim@host/", "http://host/a?q=1&amp;sig=g3heim",
                                               "two http://a/?b&amp;pwd=g3heim http://c:g3heim@d",
                                               "kxrc:/#token=g3heim"};
        if (!in_secret) return "<string" + key + ">" + urls[pick(4)] + "</string>\n";
        if (pick(3) == 0) return "<binary" + key + ">ZzNoZWlt</binary>\n";
        return "<string" + key + ">" + (pick(2) == 0 ? "g3heim" : "$encoder.name$g3heim") + "</string>\n";
    }

    std::mt19937 random_;
};

TEST(kx_secrets, are_shown_nowhere_in_documents_by_chance) {
    char const* const chosen = std::getenv("KX_SEED"); // NOLINT(concurrency-mt-unsafe): nobody changes it
    unsigned int const first = chosen != nullptr ? static_cast<unsigned int>(std::atoi(chosen)) : 1;
    for (unsigned int seed = first; seed < first + 4; ++seed) {
        SCOPED_TRACE("KX_SEED=" + std::to_string(seed));
        expect_shown_nowhere(marked_members(seed).make());
    }
}

/// A workflow with an input that is a secret, and a job of it.
class secret_input {
public:
    [[nodiscard]] kx_test::kx_result finalize(strings const& more) const {
        return run_kx(strings{"finalize", "--workflow", workflow, "--file", clip, "-o", job} + more);
    }

    [[nodiscard]] nlohmann::json configuration() const {
        return run_kx({"show", job, "--json", "--reveal"}).json()["workflow"]["tasks"][0]["configuration"];
    }

    scratch_folder folder;
    std::string workflow = folder.write("news.xml", workflow_document("<string key=\"api-token\"></string>\n"));
    std::string clip = folder.write("a.mov", "a");
    std::string job = folder.file("news.job");
};

TEST(kx_finalize_input_file, gives_an_input_the_first_line_of_a_file) {
    secret_input const input;
    auto const file = input.folder.write("a=b:@c", "g3heim = \"x\"\r\nmore\n");
    ::chmod(file.c_str(), S_IRUSR);
    for (strings const& option :
         {strings{"--in", "api-token:@" + file}, strings{"--task-in", "Desk:api-token:@" + file},
          strings{"--type-in", "mail:api-token:@" + file}}) {
        auto const result = input.finalize(option + strings{"--explain"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(result.out, AllOf(holds_no_secret(), HasSubstr("api-token")));
        EXPECT_EQ(input.configuration()["api-token"], "g3heim = \"x\"");
        EXPECT_THAT(input.folder.read("news.job"), AllOf(holds_no_secret(), Not(HasSubstr("mail.example.com"))));
    }
}

TEST(kx_finalize_input_file, tells_of_files_that_are_no_good) {
    secret_input const input;
    auto const file = input.folder.write("open", "g3heim\n");
    ::chmod(file.c_str(), S_IRUSR | S_IROTH);
    auto const warned = input.finalize({"--in", "api-token:@" + file});
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_EQ(warned.err, "kx: warning: " + file + ": others can read this password\n");
    EXPECT_EQ(input.finalize({"--in", "server:@" + file}).err, "") << "no secret";
    auto const url = input.folder.write("url", "ftp://me:g3heim@host/\n");
    ::chmod(url.c_str(), S_IRUSR | S_IROTH);
    EXPECT_EQ(input.finalize({"--in", "server:@" + url}).err,
              "kx: warning: " + url + ": others can read this password\n");
    auto const blank = input.folder.write("blank", "\ng3heim\n");
    ::chmod(blank.c_str(), S_IRUSR);
    EXPECT_EQ(input.finalize({"--in", "api-token:@" + blank}).err,
              "kx: warning: " + blank + ": there is nothing in its first line\n");

    auto const missing = input.finalize({"--in", "api-token:@" + input.folder.file("none")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "kx: --in api-token: cannot read the file " + input.folder.file("none") + "\n");
    EXPECT_EQ(input.finalize({"--in", "api-token:@http://me:g3heim@host/x"}).err,
              "kx: --in api-token: the file http://me:***@host/x is no file of this machine\n");
    EXPECT_EQ(input.finalize({"--task-in", "Desk:api-token:@http://host/x"}).err,
              "kx: --task-in api-token: the file http://host/x is no file of this machine\n");
    for (char const* const malformed : {"api-token:@", ":@x"})
        EXPECT_EQ(input.finalize({"--in", malformed}).exit_code, 2) << malformed;
    for (char const* const malformed : {"Desk:@x", "Desk:api-token:@", "Desk::@x"})
        EXPECT_EQ(input.finalize({"--task-in", malformed}).exit_code, 2) << malformed;
}

TEST(kx_finalize_input_file, is_for_a_mark_before_the_equals_sign) {
    secret_input const input;
    ASSERT_EQ(input.finalize({"--in", "server=:@x", "--in", "from-mail=@y"}).exit_code, 0);
    EXPECT_EQ(input.configuration()["server"], ":@x");
    EXPECT_EQ(input.configuration()["from-mail"], "@y");
}

TEST(kx_finalize, takes_no_secret_text_from_the_command_line) {
    secret_input const input;
    for (strings const& option :
         {strings{"--in", "api-token=g3heim"}, strings{"--in", "api-token:=\"g3heim\""},
          strings{"--in", "api-token:=g3heim"}, strings{"--task-in", "Desk:api-token=g3heim"},
          strings{"--type-in", "mail:api-token=g3heim"}, strings{"--in", "server=smtp://me:g3heim@host/"},
          strings{"--in", "body:=[{\"password\":\"g3heim\"}]"}, strings{"--in", "body:=[\"ftp://me:g3heim@host/\"]"}}) {
        auto const refused = input.finalize(option);
        EXPECT_EQ(refused.exit_code, 2) << refused.err;
        EXPECT_THAT(refused.err, holds_no_secret());
        EXPECT_FALSE(std::filesystem::exists(input.job));
    }
    for (char const* const url :
         {"ftp://me:/g3heim@host/", "ftp://me:1x/g3heim@host/", "http://host/?to=ftp://me:g3heim@h/",
          "see ftp://me:g3heim@host/ there", "Note: ftp://me:g3heim@host/"})
        EXPECT_THAT(input.finalize({"--in", std::string("server=") + url}).err,
                    AllOf(holds_no_secret(), HasSubstr("a password does not belong")))
            << url;
    EXPECT_EQ(input.finalize({"--task-in", "Desk:api-token=g3heim"}).err,
              "kx: --task-in api-token: a password does not belong on the command line; put the text into a file and "
              "give it as api-token:@FILE, see kx finalize --help\n");
}

TEST(kx_finalize, shows_nothing_of_a_malformed_option_with_a_secret_in_it) {
    secret_input const input;
    struct malformed_case {
        char const *option, *shown;
    };
    for (auto const& [option, shown] : {malformed_case{"api-token:g3heim", "'api-token...'"},
                                        {"body:={\"password\":\"g3heim\"", "'body...'"},
                                        {"body:={\"password\":\"g3heim\",\"n\":1.5}", "'body...'"},
                                        {"body:=[\"http://h/\",\"ftp://me:g3heim@h\"", "'body...'"}}) {
        auto const refused = input.finalize({"--in", option});
        EXPECT_EQ(refused.exit_code, 2) << option;
        EXPECT_THAT(refused.err, AllOf(holds_no_secret(), HasSubstr(shown)));
    }
}

TEST(kx_finalize, explains_without_what_is_hidden_in_binaries) {
    secret_input const input;
    auto const explained = input.finalize({"--explain", "--json"});
    ASSERT_EQ(explained.exit_code, 0) << explained.err;
    EXPECT_THAT(explained.out, AllOf(HasSubstr("compressed-original"), Not(HasSubstr("\"$binary\""))));
}

TEST(kx_secrets, are_shown_of_no_name) {
    scratch_folder const folder;
    auto const workflow = folder.write(
        "news.xml", document("workflow", "<string key=\"name\">News</string>\n<list key=\"tasks\"><properties>\n" +
                                             task_members("", "(1) see http://h/ or ftp://me:g3heim@host/ now") +
                                             "</properties></list>\n"));
    auto const clip = folder.write("a.mov", "a");
    auto const out = folder.file("out");
    for (strings const& arguments :
         {strings{"finalize", "--workflow", workflow, "--file", clip, "--explain"},
          strings{"finalize", "--workflow", workflow, "--file", clip, "--explain", "--json"}, strings{"show", workflow},
          strings{"workflow", "graph", workflow, "--dot"}, strings{"workflow", "graph", workflow, "--mermaid"},
          strings{"workflow", "graph", workflow, "--json"},
          strings{"workflow", "tag", workflow, "ftp://me:g3heim@host/ x", "-o", out, "--json"}}) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 0) << testing::PrintToString(arguments) << result.err;
        EXPECT_THAT(result.out + result.err, holds_no_secret()) << testing::PrintToString(arguments);
    }
}

/// A mail task of that name and id.
std::string task_called(std::string const& name, std::string const& id) {
    auto members = task_members("", name);
    constexpr std::string_view usual = "wtid:task/regular/mail/1.0#desk";
    members.replace(members.find(usual), usual.size(), id);
    return "<properties>" + members + "</properties>\n";
}

TEST(kx_secrets, are_shown_in_no_error_and_no_warning) {
    scratch_folder const folder;
    auto const workflow = [&](std::string const& tasks) {
        return folder.write(
            "news.xml",
            document("workflow", "<string key=\"name\">News</string>\n<list key=\"tasks\">\n" + tasks + "</list>\n"));
    };
    auto const finalized = [&](std::string const& file, strings const& more) {
        return run_kx(strings{"finalize", "--workflow", file, "-o", folder.file("a.job")} + more).err;
    };
    std::string const id = "wtid:task/regular/mail/1.0#ftp://me:g3heim@host/";
    auto const twice = workflow(task_called("Desk", id) + task_called("Web", id));
    EXPECT_EQ(finalized(twice, {}),
              "kx: " + twice +
                  ": workflow tasks[1] 'wtid:task/regular/mail/1.0#ftp://me:***@host/': its \"id\" "
                  "is taken by an earlier task\n");
    EXPECT_THAT(run_kx({"--json", "finalize", "--workflow", twice, "-o", folder.file("a.job")}).out,
                AllOf(holds_no_secret(), HasSubstr("ftp://me:***@host/")));

    auto const file = folder.write("open", "x\n");
    auto const once = workflow(task_called("Desk", "wtid:task/regular/mail/1.0#desk"));
    EXPECT_EQ(finalized(once, {"--task-in", "http:x=5"}), "kx: warning: --task-in: no task is named 'http'\n");
    EXPECT_EQ(finalized(once, {"--in", "ftp://me:g3heim@host/:@" + folder.file("none")}),
              "kx: --in ftp://me:***@host/: cannot read the file " + folder.file("none") + "\n");
}

TEST(kx_secrets, are_shown_in_no_warning_that_names_a_task) {
    scratch_folder const folder;
    auto const workflow = folder.write(
        "fetch.xml",
        document("workflow", "<string key=\"name\">Fetch</string><list key=\"tasks\"><properties><properties "
                             "key=\"configuration\"><string key=\"dest-dir-url\">file:/</string><string "
                             "key=\"source-url\">ftp+x://host/a.mov</string></properties><string "
                             "key=\"id\">wtid:task/regular/localize/1.0#1</string><string key=\"name\">of "
                             "ftp://me:g3heim@host/?token=g3heim now</string><string "
                             "key=\"plugin-id\">task/regular/localize/1.0</string></properties></list>"));
    auto const result =
        run_kx({"finalize", "--workflow", workflow, "--as-resources", "-o", folder.file("a.job"), "--explain"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "kx: warning: " + workflow +
                              ": task \"of ftp://me:***@host/?token=*** now\", dest-dir-url: the root folder becomes a "
                              "resource, and all files of this machine with it\n");
    EXPECT_THAT(result.out, holds_no_secret());
}

TEST(kx_finalize, takes_from_the_command_line_what_tells_no_secret) {
    secret_input const input;
    for (char const* const value :
         {"api-token=", "api-token=$encoder.name$", "api-token=kxvar:/#uuid", "api-token:=5", "api-token:=true",
          "server=ftp://me@host/", "server=http://host/?q=1", "server=http://host:80/a@b", "server=http://[::1]/a@b",
          "server=ftp://me:@host/", "server=http://host/?token=x", "server=http://host:80/?token=x",
          "server=Note: see http://host:80/ and write to me@example.com"}) {
        auto const result = input.finalize({"--in", value});
        EXPECT_EQ(result.exit_code, 0) << value << result.err;
    }
}

} // namespace
