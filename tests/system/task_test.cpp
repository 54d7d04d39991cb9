// kx task: every kind makes a document that kx validate accepts, and secrets stay where they belong.

#include "kx_dialogue.h"
#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using kx_test::operator+; // NOLINT(misc-unused-using-decls): it is used; the check does not know operators
using kx_test::run_kx;
using kx_test::run_kx_without_terminal;
using kx_test::scratch_folder;
using kx_test::strings;
using kx_test::talk_to_kx;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace fs = std::filesystem;

strings const mail = {"task",          "mail", "--server",         "mail.example.com", "--from",
                      "a@example.com", "--to", "desk@example.com", "--subject",        "$source.name$ is online"};

struct made_task {
    strings arguments;
    char const* what;
    char const* plugin_id;
    char const* name;
};

TEST(kx_task, makes_every_kind_and_says_so_in_one_line) {
    scratch_folder const folder;
    auto const script = folder.write("notify.sh", "#!/bin/sh\n");
    made_task const tasks[] = {
        {{"delete", "Tidy up", "/in/clip.mov"}, "delete", "task/regular/delete/1.0", "Tidy up"},
        {{"move", "/in/clip.mov", "/done"}, "move", "task/regular/move/1.0", "done"},
        {{"move", "delete", "mail"}, "move", "task/regular/move/1.0", "mail"},
        {{"transfer", "ftp://host/web/"}, "transfer", "task/regular/upload/1.0", "web"},
        {{"transfer", "sas", "--encoder-prefix"}, "transfer", "task/regular/upload/1.0", "Same As Source"},
        {{"execute", "/opt/notify.sh"}, "execute", "task/regular/execute/1.0", "/opt/notify.sh"},
        {{"execute", script, "--content"}, "execute", "task/regular/execute/1.0", "notify.sh"},
        {{"execute", script, "--content", "--pre"}, "pre-execute", "task/regular/pre-execute/1.0", "notify.sh"},
        {{"execute", R"(C:\notify.bat)", "--pre"}, "pre-execute", "task/regular/pre-execute/1.0", "notify.bat"},
        {{"mail", "--server", "s", "--from", "a@b", "--to", "c@d"}, "mail", "task/regular/mail/1.0", "c@d"},
        {{"mbr", "hls"}, "mbr", "task/regular/mbr/1.0", "hls"},
        {{"youtube", "--username", "desk", "--title", "T", "--category", "News", "--keyword", "a", "--keyword", "b"},
         "youtube",
         "task/regular/youtube/1.0",
         "desk - YouTube"},
    };
    auto const out = folder.file("made.xml");
    for (auto const& each : tasks) {
        auto const arguments = strings{"task"} + each.arguments + strings{"-o", out};
        auto const made = run_kx(arguments, {{"KX_PASSWORD", "geheim"}});
        EXPECT_EQ(made.err, "") << each.what;
        EXPECT_EQ(made.out, out + ": " + each.what + " task \"" + each.name + "\"\n");
        ASSERT_EQ(made.exit_code, 0) << each.what;
        auto const valid = run_kx({"validate", out});
        EXPECT_EQ(valid.out, out + ": valid\n") << each.what;
        EXPECT_EQ(valid.exit_code, 0);
        EXPECT_EQ(run_kx(arguments + strings{"--json"}, {{"KX_PASSWORD", "geheim"}}).json(),
                  (nlohmann::json{{"path", out},
                                  {"format", "xml"},
                                  {"type", "task"},
                                  {"plugin-id", each.plugin_id},
                                  {"name", each.name}}));
        EXPECT_THAT(kx_test::read_file(out), Not(HasSubstr("geheim")));
    }
}

TEST(kx_task, takes_settings_with_paths_and_of_every_kind) {
    scratch_folder const folder;
    auto const out = folder.file("made.xml");
    auto const made = run_kx({"task",       "youtube",
                              "--username", "desk",
                              "--title",    "$source.filename$ today",
                              "--category", "News",
                              "--set",      "privacy=unlisted",
                              "--set",      "notify-subscribers:=true",
                              "--set",      "meta-data{category}=Music",
                              "--set",      "retries:=9",
                              "--set",      "meta-data{keywords}:=[\"a\",\"b\"]",
                              "-o",         out},
                             {{"KX_PASSWORD", "geheim"}});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto const configuration = run_kx({"show", out, "--json"}).json()["configuration"];
    EXPECT_EQ(configuration["privacy"], "unlisted");
    EXPECT_EQ(configuration["notify-subscribers"], true);
    EXPECT_EQ(configuration["retries"], 9);
    EXPECT_EQ(configuration["meta-data"], (nlohmann::json{{"category", "Music"},
                                                          {"keywords", {"a", "b"}},
                                                          {"descriptions", nlohmann::json::array()},
                                                          {"titles", {"$source.filename$", " today"}}}));
}

TEST(kx_task, refuses_what_would_not_be_valid_and_leaves_the_file_alone) {
    scratch_folder const folder;
    auto const out = folder.write("there.xml", "before");
    std::pair<strings, char const*> const refused[] = {
        {{"delete", "", ""}, "configuration{source-url}: found the string \"\""},
        {{"move", "/a", ""}, "configuration{dest-dir-url}: found the string \"\""},
        {{"transfer", ""}, "configuration{dest-dir-url}: found the string \"\""},
        {{"mbr", ""}, "configuration{package-type}: found the string \"\""},
        {{"execute", ""}, "configuration{execute-file-path}: found the string \"\""},
        {{"execute", "", "--pre"}, "configuration{execute-file-path}: found the string \"\""},
        {{"mbr", "hsl"}, "(did you mean \"hls\"?)"},
        {{"delete", "a", "/b", "--set", "retrys:=3"}, "configuration{retrys}"},
        {{"delete", "a", "/b", "--set", "retries=3"}, "configuration{retries}: found the string \"3\""},
        {{"execute", "", "--content"}, "kx: "},
        {{"execute", "/no/such/script.sh", "--content"}, "/no/such/script.sh"},
    };
    for (auto const& [arguments, complaint] : refused) {
        auto const result = run_kx(strings{"task"} + arguments + strings{"-o", out});
        EXPECT_EQ(result.exit_code, 1) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, StartsWith("kx: " + out + ": "));
        EXPECT_THAT(result.err, HasSubstr(complaint));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder.read("there.xml"), "before");
    }
}

TEST(kx_task, leaves_the_texts_of_a_mail_to_the_plugin_when_nobody_gives_them) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    strings const bare = {"task", "mail", "--server", "s", "--from", "a@b", "--to", "c@d", "-o", out};
    auto const texts = [&](strings const& more) {
        auto const made = run_kx(bare + more);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(run_kx({"validate", out}).out, out + ": valid\n");
        auto const configuration = run_kx({"show", out, "--json"}).json()["configuration"];
        return std::pair(configuration["subject"].dump(), configuration["body"].dump());
    };
    std::string const of_plugin = R"(["$workflow.name$"])";
    EXPECT_EQ(texts({}), std::pair(of_plugin, std::string("[]")));
    EXPECT_EQ(texts({"--body", "x"}), std::pair(of_plugin, std::string(R"(["x"])")));
    EXPECT_EQ(texts({"--set", "subject:=[\"mine\"]"}), std::pair(std::string(R"(["mine"])"), std::string("[]")));
    EXPECT_EQ(texts({"--subject", "", "--body", ""}), std::pair(std::string("[]"), std::string("[]")));
}

// Settings are the user's own: whoever reads the document resolves their placeholders.
TEST(kx_task, keeps_the_placeholders_of_settings) {
    scratch_folder const folder;
    auto const out = folder.file("made.xml");
    auto const made = run_kx({"task", "delete", "a", "/in/x", "--set", "source-url=file:$USERHOMEPATH$/x", "-o", out});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_THAT(kx_test::read_file(out), HasSubstr(">file:$USERHOMEPATH$/x<"));
    EXPECT_EQ(run_kx({"show", out, "--json"}, {{"HOME", "/home/ann"}}).json()["configuration"]["source-url"],
              "file:/home/ann/x");
}

TEST(kx_task, merges_trees_of_settings) {
    scratch_folder const folder;
    auto const out = folder.file("made.xml");
    auto const made = run_kx({"task", "execute", "/opt/notify.sh", "--pre", "--set", "env:={\"LANG\":\"C\"}", "--set",
                              "env:={\"TZ\":\"UTC\",\"SOURCE_URL\":\"none\"}", "-o", out});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(run_kx({"show", out, "--json"}).json()["configuration"]["env"],
              (nlohmann::json{{"ENCODER_NAME", "$encoder.name$"},
                              {"SOURCE_PATH", "$source.path$"},
                              {"SOURCE_URL", "none"},
                              {"LANG", "C"},
                              {"TZ", "UTC"}}));
}

TEST(kx_task, refuses_a_folder_that_this_machine_does_not_have) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    std::map<std::string, std::string> const homeless = {{"HOME", folder.path().string()}, {"XDG_CONFIG_HOME", ""}};
    strings const refused[] = {
        {"task", "delete", "a", "$USERMOVIEPATH$"},
        {"task", "delete", "a", "$USERMOVIEPATH$/"},
        {"task", "delete", "a", "file:$USERMOVIEPATH$/in/clip.mov"},
        {"task", "delete", "a", "file:/in/%24USERMOVIEPATH%24/clip.mov"},
        {"task", "delete", "a", "5$USERMOVIEPATH$"},
        {"task", "move", "$USERMOVIEPATH$/clip.mov", "/done"},
        {"task", "move", "/in/clip.mov", "$USERMOVIEPATH$"},
        {"task", "transfer", "$USERMOVIEPATH$/"},
    };
    for (auto const& arguments : refused) {
        auto const result = run_kx(arguments + strings{"-o", out}, homeless);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, HasSubstr("this machine has no folder that is $USERMOVIEPATH$"));
        EXPECT_FALSE(fs::exists(out));
    }
    fs::create_directory(folder.file("Documents"));
    ASSERT_EQ(run_kx({"task", "delete", "a", "$USERMOVIEPATH$/clip.mov", "-o", out}, homeless).exit_code, 0);
    EXPECT_EQ(run_kx({"show", out, "--json"}, homeless).json()["configuration"]["source-url"],
              "file:" + folder.file("Documents/clip.mov"));
    EXPECT_EQ(run_kx({"task", "delete", "a", "/a$b$c", "-o", out}).exit_code, 0);
}

TEST(kx_task, refuses_a_wrong_command_line) {
    strings const wrong[] = {
        {"task"},
        {"task", "frobnicate", "-o", "x"},
        {"task", "mbr", "hls"},
        {"task", "mbr", "hls", "-o", ""},
        {"task", "mbr", "-o", "x"},
        {"task", "delete", "a", "-o", "x"},
        {"task", "mbr", "hls", "-o", "x", "--set", "key"},
        {"task", "mbr", "hls", "-o", "x", "--set", "=x"},
        {"task", "mbr", "hls", "-o", "x", "--set", "a:={"},
        {"task", "mbr", "hls", "-o", "x", "--set", "a{b=1"},
        {"task", "mbr", "hls", "-o", "x", "--set", "a[0]=1"},
        {"task", "mbr", "hls", "-o", "x", "--password", "geheim"},
        {"task", "mail", "--server", "s", "-o", "x"},
    };
    for (auto const& arguments : wrong) {
        auto const result = run_kx(arguments);
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_THAT(result.err, StartsWith("kx: "));
        EXPECT_EQ(std::ranges::count(result.err, '\n'), 1) << result.err;
    }
}

TEST(kx_task, of_a_missing_plugin_names_it) {
    scratch_folder const folder;
    fs::copy(kx_test::source_path("share/installation"), folder.file("installation"), fs::copy_options::recursive);
    fs::remove(folder.file("installation/plugins/mbr.xml"));
    auto const result = kx_test::run_kx_bare(
        {"--installation", folder.file("installation"), "task", "mbr", "hls", "-o", folder.file("x.xml")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx: " + folder.file("x.xml") + ": No plugin info for task/regular/mbr/1.0\n");
}

TEST(kx_task, keeps_odd_arguments_as_they_are) {
    scratch_folder const folder;
    auto const out = folder.file("made.xml");
    for (std::string const& odd :
         strings{" ", "a b", "\xc3\xa4", "a\nb", "$x", "100% %s%n", "a#b", "a>b", std::string(4096, 'x')}) {
        auto const made = run_kx({"task", "delete", odd, "/in/" + odd, "-o", out});
        ASSERT_EQ(made.exit_code, 0) << odd << made.err;
        EXPECT_EQ(std::ranges::count(made.out, '\n'), 1);
        auto const shown = run_kx({"show", out, "--json"}).json();
        EXPECT_EQ(shown["name"], odd);
    }
}

// Secrets.

TEST(kx_task, takes_no_password_from_the_command_line) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    strings const refused[] = {
        {"task", "delete", "a", "ftp://user:geheim@host/x"},
        {"task", "delete", "ftp://user:geheim@host/x", "/a"},
        {"task", "move", "/a", "ftp://user:geheim@host/x"},
        {"task", "move", "ftp://user:geheim@host/x", "/a"},
        {"task", "transfer", "ftp://user:ge/heim@host/x"},
        {"task", "transfer", "ftp://user:/geheim@host/x"},
        {"task", "transfer", "ftp://user:12geheim@host/x"},
        {"task", "execute", "ftp://user:geheim@host/x", "--content"},
        {"task", "mbr", "hls", "--set", "password=geheim"},
        {"task", "mbr", "hls", "--set", "a{smtp-password}=geheim"},
        {"task", "mbr", "hls", "--set", "password:=geheim"},
        {"task", "mbr", "hls", "--set", "a:={\"password\":\"geheim\"}"},
        {"task", "mbr", "hls", "--set", "dest-dir-url=ftp://user:geheim@host/x"},
        {"task", "mbr", "hls", "--set", "extra-source-urls:=[\"ftp://user:geheim@host/x\"]"},
    };
    for (auto const& arguments : refused) {
        auto const result = run_kx(arguments + strings{"-o", out});
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments) << result.err;
        EXPECT_THAT(result.err, HasSubstr("a password does not belong on the command line"));
        EXPECT_THAT(result.err, Not(HasSubstr("heim")));
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(kx_task, takes_a_setting_from_a_file) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    auto const secret = folder.write("a=b", "geheim\nmore\n");
    fs::permissions(secret, fs::perms::owner_read);
    strings const make{"task", "transfer", "ftp://host/web/", "-o", out, "--set"};
    auto const made = run_kx(make + strings{"password:@" + secret});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(run_kx({"show", out, "--json", "--reveal"}).json()["configuration"]["password"], "geheim");
    EXPECT_THAT(folder.read("x.xml"), Not(HasSubstr("geheim")));

    fs::permissions(secret, fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EQ(run_kx(make + strings{"password:@" + secret}).err,
              "kx: warning: " + secret + ": others can read this password\n");
    auto const missing = run_kx(make + strings{"password:@" + folder.file("none")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "kx: --set password: cannot read the file " + folder.file("none") + "\n");
    EXPECT_EQ(
        run_kx(make + strings{"password=geheim"}).err,
        "kx: --set password: a password does not belong on the command line; put the text into a file and give it "
        "as password:@FILE, see kx task transfer --help\n");
    auto const source = folder.file("in.xml");
    ASSERT_EQ(run_kx({"monitor", "file:/watch/in/", "-o", source}).exit_code, 0);
    EXPECT_EQ(run_kx({"monitor", "--source", source, "--set", "name:@" + folder.write("name", "Desk\n")}).exit_code, 0);
    EXPECT_EQ(run_kx({"show", source, "--json"}).json()["name"], "Desk");
}

TEST(kx_task, says_how_a_url_gets_its_password) {
    auto const result = run_kx({"task", "transfer", "ftp://user:geheim@host/x/", "-o", "x.xml"});
    EXPECT_EQ(result.err,
              "kx: DEST_DIR: a password does not belong on the command line; write the URL without it and give it with "
              "--password-file or in the environment as KX_PASSWORD, see kx task transfer --help\n");
    auto const name = run_kx({"task", "delete", "ftp://user:geheim@host/x/", "/a", "-o", "x.xml"});
    EXPECT_EQ(name.err, "kx: NAME: a password does not belong on the command line, see kx task delete --help\n");
}

TEST(kx_task, tells_programs_no_password_in_a_name) {
    scratch_folder const folder;
    auto const made = run_kx({"task", "mail", "--server", "s", "--from", "a@b", "--to", "ftp://me:geheim@host/",
                              "--json", "-o", folder.file("x.xml")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.json()["name"], "ftp://me:***@host/");
    EXPECT_THAT(made.out + made.err, Not(HasSubstr("geheim")));
}

std::string password_in(std::string const& document, std::string const& key_file) {
    auto const shown = run_kx({"show", document, "--reveal", "--json"}, {{"KX_KEY_FILE", key_file}});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    return shown.json()["configuration"]["password"];
}

TEST(kx_task, asks_for_a_password_without_showing_it) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    auto const key = folder.file("key");
    auto const asked =
        talk_to_kx(mail + strings{"--username", "me", "-o", out},
                   {{"Password for me at mail.example.com: ", "ge heim \xc3\xa4\n"}}, {{"KX_KEY_FILE", key}});
    EXPECT_EQ(asked.result.exit_code, 0) << asked.result.err;
    EXPECT_EQ(asked.result.err, "Password for me at mail.example.com: \r\n");
    EXPECT_EQ(asked.result.out, out + ": mail task \"desk@example.com\"\n");
    EXPECT_TRUE(asked.echoes_afterwards);
    EXPECT_EQ(password_in(out, key), "ge heim \xc3\xa4");
    EXPECT_THAT(kx_test::read_file(out), Not(HasSubstr("heim")));
}

TEST(kx_task, is_given_up_with_the_terminal_as_it_was) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    auto const given_up = talk_to_kx(mail + strings{"--username", "me", "-o", out}, {{"Password for ", "geheim\x03"}});
    EXPECT_EQ(given_up.result.exit_code, 128 + SIGINT);
    EXPECT_TRUE(given_up.echoes_afterwards);
    EXPECT_THAT(given_up.result.err, Not(HasSubstr("geheim")));
    EXPECT_FALSE(fs::exists(out));
    auto const ended = talk_to_kx(mail + strings{"--username", "me", "-o", out}, {{"Password for ", "\x04"}});
    EXPECT_EQ(ended.result.exit_code, 1);
    EXPECT_TRUE(ended.echoes_afterwards);
    EXPECT_THAT(ended.result.err, HasSubstr(out + ": no password was given\r\n"));
    EXPECT_FALSE(fs::exists(out));
}

TEST(kx_task, takes_the_file_before_the_environment_and_the_environment_before_the_terminal) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    auto const key = folder.file("key");
    auto const file = folder.write("password", "from file\r\nmore\n");
    fs::permissions(file, fs::perms::owner_read);
    auto const base = mail + strings{"--username", "me", "-o", out};
    auto const both =
        talk_to_kx(base + strings{"--password-file", file}, {}, {{"KX_KEY_FILE", key}, {"KX_PASSWORD", "x"}});
    EXPECT_EQ(both.result.err, "");
    EXPECT_EQ(password_in(out, key), "from file");
    auto const environment = talk_to_kx(base, {}, {{"KX_KEY_FILE", key}, {"KX_PASSWORD", "from environment"}});
    EXPECT_EQ(environment.result.err, "");
    EXPECT_EQ(password_in(out, key), "from environment");
    // Nobody logs in, nobody is asked.
    auto const nobody = talk_to_kx(mail + strings{"-o", out}, {}, {{"KX_KEY_FILE", key}});
    EXPECT_EQ(nobody.result.err, "");
    EXPECT_EQ(password_in(out, key), "");
}

TEST(kx_task, says_where_a_password_may_come_from) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    auto const nowhere = run_kx_without_terminal(mail + strings{"--username", "me", "-o", out});
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_EQ(nowhere.err,
              "kx: " + out +
                  ": no password: give it with --password-file, in the environment as KX_PASSWORD, or at a "
                  "terminal when you are asked\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST(kx_task, tells_of_password_files_that_are_no_good) {
    scratch_folder const folder;
    auto const out = folder.file("mail.xml");
    auto const base = mail + strings{"--username", "me", "-o", out, "--password-file"};
    EXPECT_THAT(run_kx(base + strings{folder.file("none")}).err, HasSubstr("cannot read the password file"));
    EXPECT_THAT(run_kx(base + strings{folder.path().string()}).err, HasSubstr("cannot read the password file"));
    auto const long_line = folder.write("long", std::string(5000, 'x'));
    EXPECT_THAT(run_kx(base + strings{long_line}).err, HasSubstr("begins with a line of more than 4096 bytes"));
    EXPECT_FALSE(fs::exists(out));
    auto const open = folder.write("open", "geheim\n");
    fs::permissions(open, fs::perms::owner_read | fs::perms::others_read);
    auto const made = run_kx(base + strings{open});
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.err, "kx: warning: " + open + ": others can read this password\n");
}

TEST(kx_task, puts_a_given_password_into_urls_with_a_user) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    auto const key = folder.file("key");
    std::map<std::string, std::string> const around = {{"KX_KEY_FILE", key}, {"KX_PASSWORD", "ge@heim/\xc3\xa4"}};
    for (auto const* user : {"me@", "me:@"}) {
        auto const made = run_kx({"task", "transfer", "ftp://" + std::string(user) + "host/web/", "-o", out}, around);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(made.err, "");
        EXPECT_THAT(kx_test::read_file(out), Not(HasSubstr("heim")));
        auto const shown = run_kx({"show", out, "--reveal", "--json"}, around);
        EXPECT_EQ(shown.json()["configuration"]["dest-dir-url"], "ftp://me:ge%40heim%2F%C3%A4@host/web/");
    }
    // A port is no password, whatever follows.
    for (auto const* url : {"http://host:80/@a/", "http://host:80/a@b/", "file:/a:b@c/"})
        EXPECT_EQ(run_kx({"task", "transfer", url, "-o", out}, around).exit_code, 0) << url;
    ASSERT_EQ(run_kx({"task", "transfer", "ftp://host/web/", "-o", out}, around).exit_code, 0);
    EXPECT_EQ(run_kx({"show", out, "--json"}, around).json()["configuration"]["dest-dir-url"], "ftp://host/web/");
}

/// Waits for a reader, but not for ever.
void write_once_to_pipe(std::string const& pipe, std::string const& text) {
    for (int attempt = 0; attempt < 3000; ++attempt, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        int const descriptor = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        EXPECT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(descriptor);
        return;
    }
    ADD_FAILURE() << "nobody reads " << pipe;
}

TEST(kx_task, reads_a_password_once_for_all_urls) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    auto const pipe = folder.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] { write_once_to_pipe(pipe, "geheim\n"); });
    auto const made =
        run_kx({"task", "move", "ftp://me@host/in/x", "ftp://me@host/done", "--password-file", pipe, "-o", out});
    writer.join();
    EXPECT_EQ(made.err, "");
    ASSERT_EQ(made.exit_code, 0);
    auto const configuration = run_kx({"show", out, "--reveal", "--json"}).json()["configuration"];
    EXPECT_EQ(configuration["source-url"], "ftp://me:geheim@host/in/x");
    EXPECT_EQ(configuration["dest-dir-url"], "ftp://me:geheim@host/done");
}

TEST(kx_task, gives_one_password_to_one_login) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    std::map<std::string, std::string> const around = {{"KX_PASSWORD", "geheim"}};
    std::pair<char const*, char const*> const others[] = {{"ftp://you@host/done", "you at host"},
                                                          {"ftp://me@elsewhere/done", "me at elsewhere"}};
    for (auto const& [url, login] : others) {
        auto const refused = run_kx({"task", "move", "ftp://me@host/in/x", url, "-o", out}, around);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "kx: " + out + ": one password cannot serve two logins, me at host and " + login + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
    // The place to write to is a login, too, and so is that of a mail.
    for (auto const& arguments :
         {strings{"task", "transfer", "ftp://me@host/x/"}, mail + strings{"--username", "me"}}) {
        auto const elsewhere = run_kx(arguments + strings{"-o", "ftp://you@127.0.0.1:1/x.xml"}, around);
        EXPECT_EQ(elsewhere.exit_code, 1);
        EXPECT_THAT(elsewhere.err, HasSubstr(": one password cannot serve two logins, you at 127.0.0.1 and me at "));
    }
    // Without a password there is none to go astray; who has no user gets none.
    EXPECT_EQ(run_kx({"task", "move", "ftp://me@host/x", "ftp://you@host/y", "-o", out}).exit_code, 0);
    ASSERT_EQ(run_kx({"task", "move", "ftp://host/x", "ftp://me@elsewhere/y", "-o", out}, around).exit_code, 0);
    auto const configuration = run_kx({"show", out, "--reveal", "--json"}).json()["configuration"];
    EXPECT_EQ(configuration["source-url"], "ftp://host/x");
    EXPECT_EQ(configuration["dest-dir-url"], "ftp://me:geheim@elsewhere/y");
}

TEST(kx_task, ignores_no_password_file) {
    scratch_folder const folder;
    auto const out = folder.file("x.xml");
    auto const file = folder.write("password", "geheim\n");
    fs::permissions(file, fs::perms::owner_read);
    strings const nobody_logs_in[] = {
        {"task", "delete", "a", "/in/x"},
        {"task", "move", "/in/x", "ftp://host/done"},
        {"task", "transfer", "sas"},
        {"task", "execute", "ftp://me@host/x.sh"},
        {"task", "execute", file, "--content"},
        mail,
    };
    for (auto const& arguments : nobody_logs_in) {
        auto const result = run_kx(arguments + strings{"--password-file", file, "-o", out});
        EXPECT_EQ(result.exit_code, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(result.err, "kx: " + out + ": the password file " + file + " is of no use: nobody logs in\n");
        EXPECT_FALSE(fs::exists(out));
    }
    auto const empty = folder.write("empty", "\n");
    fs::permissions(empty, fs::perms::owner_read);
    auto const made = run_kx({"task", "transfer", "ftp://me@host/x/", "--password-file", empty, "-o", out});
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.err, "kx: warning: " + empty + ": there is no password in its first line\n");
    auto const remote =
        run_kx({"task", "transfer", "ftp://me@host/x/", "--password-file", "http://me:geheim@host/p", "-o", out});
    EXPECT_EQ(remote.exit_code, 1);
    EXPECT_EQ(remote.err, "kx: " + out + ": the password file http://me:***@host/p is no file of this machine\n");
}

} // namespace
