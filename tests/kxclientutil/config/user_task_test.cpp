#include <kxclientutil/user_task.h>

#include "kxclientutil/support/plugin_samples.h"
#include "support/captured_report.h"
#include "support/scratch_folder.h"

#include <kxclientutil/config.h>
#include <kxclientutil/resolve.h>

#include <kxbase/errors.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kxclientutil {

namespace {

using kx_test::add_plugin;
using kx_test::flag;
using kx_test::list;
using kx_test::message_of;
using kx_test::number;
using kx_test::output_reference;
using kx_test::properties;
using kx_test::property_handle;
using kx_test::scratch_folder;
using kx_test::text;
using kx_test::text_at;
using kx_test::texts;
using kx_test::texts_at;
using kx_test::tree;
using kx_test::tree_handle;
using kxcore::plugin_db;

namespace es = kxbase::es;

constexpr char const* delete_id = "task/regular/delete/1.0";
constexpr char const* execute_id = "task/regular/execute/1.0";
constexpr char const* pre_execute_id = "task/regular/pre-execute/1.0";
constexpr char const* mail_id = "task/regular/mail/1.0";
constexpr char const* mbr_id = "task/regular/mbr/1.0";
constexpr char const* move_id = "task/regular/move/1.0";
constexpr char const* upload_id = "task/regular/upload/1.0";
constexpr char const* youtube_id = "task/regular/youtube/1.0";

/// Every default has "retries", which no factory sets, and something that the factory replaces.
tree_handle default_of(std::string const& id) {
    auto const made = tree({{"retries", number(3)}});
    if (id == upload_id) made->set_property("dest-filename", texts({"$source.filename$"}));
    if (id == youtube_id) made->set_property("meta-data", tree({{"category", text("Film")}, {"licence", text("any")}}));
    if (id == execute_id) made->set_property("env", tree({{"PATH", text("/bin")}}));
    if (id == mail_id) made->set_property("server", text("localhost"));
    if (id == mbr_id) made->set_property("source-urls", kx_test::deferred(kx_test::property_kind::list));
    if (id == delete_id || id == move_id) made->set_property("source-url", kx_test::deferred());
    return made;
}

/// The pre-execute plugin is not among them: nobody asks for it.
plugin_db plugins_but(std::string const& missing = {}) {
    plugin_db plugins;
    for (std::string const id : {delete_id, execute_id, mail_id, mbr_id, move_id, upload_id, youtube_id})
        if (id != missing) add_plugin(plugins, id, default_of(id));
    return plugins;
}

struct user_task : testing::Test {
    plugin_db plugins = plugins_but();
    properties none{false};
    scratch_folder folder;
};

tree_handle configuration_of(properties const& task) {
    return kxbase::make_refcount<properties>(task.get_properties_value("configuration"));
}

property_handle dest_url() {
    return output_reference("dest-url");
}

tree_handle environment() {
    return tree({{"ENCODER_NAME", text("$encoder.name$")},
                 {"SOURCE_PATH", text("$source.path$")},
                 {"SOURCE_URL", text("$source.url$")}});
}

// Each factory's whole document.

struct whole_document {
    char const* what;
    std::function<tree_handle(plugin_db const&, properties const&)> make;
    char const* plugin_id;
    tree_handle configuration;
    char const* name;
};

std::vector<whole_document> whole_documents(std::string const& script) {
    auto const retries = number(3);
    return {
        {"delete",
         [](auto const& plugins, auto const& extra) {
             return get_delete_user_task("Tidy up", "/in/clip.mov", plugins, extra);
         },
         delete_id, tree({{"retries", retries}, {"source-url", text("file:/in/clip.mov")}}), "Tidy up"},
        {"move",
         [](auto const& plugins, auto const& extra) {
             return get_move_user_task("/in/clip.mov", "smb://nas/done", plugins, extra);
         },
         move_id,
         tree({{"retries", retries},
               {"source-url", text("file:/in/clip.mov")},
               {"dest-dir-url", text("smb://nas/done")}}),
         "done"},
        {"transfer",
         [](auto const& plugins, auto const& extra) {
             return get_transfer_user_task("ftp://host/out/web/", plugins, extra, false);
         },
         upload_id,
         tree({{"retries", retries},
               {"source-url", dest_url()},
               {"dest-dir-url", text("ftp://host/out/web/")},
               {"dest-filename", texts({"$source.filename$"})}}),
         "web"},
        {"transfer with the encoder's name",
         [](auto const& plugins, auto const& extra) { return get_transfer_user_task("SAS", plugins, extra, true); },
         upload_id,
         tree({{"retries", retries},
               {"source-url", dest_url()},
               {"dest-dir-url", text("kxvar:/?url.parent_directory_url#workflow.spawn-value")},
               {"dest-filename", texts({"$encoder.name$", "-", "$source.filename$"})}}),
         "Same As Source"},
        {"execute with content",
         [script](auto const& plugins, auto const& extra) {
             return get_execute_task_with_content(script, plugins, extra, false);
         },
         execute_id,
         tree({{"retries", retries},
               {"env", tree({{"PATH", text("/bin")}})},
               {"execute-content", text("#!/bin/sh\nexit 0\n")},
               {"execute-content-extension", text("sh")}}),
         "hello.sh"},
        {"pre-execute with content",
         [script](auto const& plugins, auto const& extra) {
             return get_execute_task_with_content(script, plugins, extra, true);
         },
         pre_execute_id,
         tree({{"retries", retries},
               {"env", environment()},
               {"source-url", dest_url()},
               {"execute-content", text("#!/bin/sh\nexit 0\n")},
               {"execute-content-extension", text("sh")}}),
         "hello.sh"},
        {"execute with path",
         [](auto const& plugins, auto const& extra) {
             return get_execute_task_with_path(R"(C:\tools\hello.bat)", plugins, extra, false);
         },
         execute_id,
         tree({{"retries", retries},
               {"env", tree({{"PATH", text("/bin")}})},
               {"execute-file-path", text(R"(C:\tools\hello.bat)")}}),
         "hello.bat"},
        {"pre-execute with path",
         [](auto const& plugins, auto const& extra) {
             return get_execute_task_with_path(R"(C:\tools\hello.bat)", plugins, extra, true);
         },
         pre_execute_id,
         tree({{"retries", retries},
               {"env", environment()},
               {"source-url", dest_url()},
               {"execute-file-path", text(R"(C:\tools\hello.bat)")}}),
         "hello.bat"},
        {"mail",
         [](auto const& plugins, auto const& extra) {
             return get_mail_user_task("me", "secret", "mail.example.com", "from@example.com", "to@example.com",
                                       "$source.name$ done", "See $destination.url$.", plugins, extra);
         },
         mail_id,
         tree({{"retries", retries},
               {"username", text("me")},
               {"password", text("secret")},
               {"server", text("mail.example.com")},
               {"from-mail", text("from@example.com")},
               {"to-mail", text("to@example.com")},
               {"subject", texts({"$source.name$", " done"})},
               {"body", texts({"See ", "$destination.url$", "."})}}),
         "to@example.com"},
        {"mbr", [](auto const& plugins, auto const& extra) { return get_mbr_user_task("hls", plugins, extra); }, mbr_id,
         tree({{"retries", retries},
               {"source-urls", list({dest_url()})},
               {"package-type", text("hls")},
               {"package-name", text("hls")}}),
         "hls"},
        {"youtube",
         [](auto const& plugins, auto const& extra) {
             return get_youtube_user_task("desk", "secret", "$source.filename$ today", "News", "News & Politics",
                                          {"news", "city", "news"}, plugins, extra);
         },
         youtube_id,
         tree({{"retries", retries},
               {"username", text("desk")},
               {"password", text("secret")},
               {"meta-data", tree({{"titles", texts({"$source.filename$", " today"})},
                                   {"descriptions", texts({"News"})},
                                   {"category", text("News & Politics")},
                                   {"keywords", texts({"news", "city", "news"})}})},
               {"source-url", dest_url()}}),
         "desk - YouTube"},
    };
}

TEST_F(user_task, is_exactly_this_document) {
    auto const script = folder.write("hello.sh", "#!/bin/sh\nexit 0\n");
    for (auto const& row : whole_documents(script)) {
        auto const expected =
            tree({{"configuration", row.configuration}, {"plugin-id", text(row.plugin_id)}, {"name", text(row.name)}});
        EXPECT_EQ(*row.make(plugins, none), *expected) << row.what;
    }
}

TEST_F(user_task, takes_extra_settings_over_defaults_and_its_own) {
    auto const script = folder.write("hello.sh", "#!/bin/sh\nexit 0\n");
    auto const extra = tree({{"retries", number(9)},
                             {"source-url", text("file:/other")},
                             {"env", tree({{"MORE", text("1")}})},
                             {"new", flag(true)}});
    properties const before(*extra);
    for (auto const& row : whole_documents(script)) {
        auto expected = *row.configuration;
        expected.set_property("retries", number(9));
        expected.set_property("source-url", text("file:/other"));
        expected.set_property("new", flag(true));
        expected.set_create_referenced_property("env{MORE}", text("1"));
        EXPECT_EQ(*configuration_of(*row.make(plugins, *extra)), expected) << row.what;
    }
    EXPECT_EQ(*extra, before);
}

TEST_F(user_task, changes_no_default_configuration) {
    auto const script = folder.write("hello.sh", "x");
    auto const extra = tree({{"meta-data", tree({{"licence", text("mine")}})}, {"env", tree({{"PATH", text("/")}})}});
    for (auto const& row : whole_documents(script))
        static_cast<void>(row.make(plugins, *extra));
    for (std::string const id : {delete_id, execute_id, mail_id, mbr_id, move_id, upload_id, youtube_id})
        EXPECT_EQ(*plugins.describe_plugin(id)->get_default_configuration(), *default_of(id)) << id;
}

TEST_F(user_task, holds_the_very_values_of_the_extra_settings) {
    auto const title = text("mine");
    auto const task = get_delete_user_task("a", "/b", plugins, *tree({{"title", title}}));
    EXPECT_EQ(task->get_referenced_property("configuration{title}"), title);
}

TEST_F(user_task, replaces_a_default_tree_whole_and_merges_an_extra_one) {
    auto const extra = tree({{"meta-data", tree({{"category", text("Music")}, {"age", number(6)}})}});
    auto const task = get_youtube_user_task("desk", "", "T", "D", "News", {}, plugins, *extra);
    EXPECT_EQ(*task->get_referenced_property("configuration{meta-data}"), *tree({{"titles", texts({"T"})},
                                                                                 {"descriptions", texts({"D"})},
                                                                                 {"category", text("Music")},
                                                                                 {"keywords", texts({})},
                                                                                 {"age", number(6)}}));
}

// Missing plugins.

struct raised_at {
    std::string message;
    std::string file;
    unsigned int line = 0;
};

raised_at raised_by(std::function<void()> const& call) {
    try {
        call();
    } catch (es::arg const& error) {
        return {error.message(), error.file(), error.line()};
    }
    return {"(no es::arg)", "", 0};
}

TEST_F(user_task, of_a_missing_plugin_is_refused_at_its_own_line) {
    auto const script = folder.write("hello.sh", "");
    unsigned int const lines[] = {1112, 1071, 1015, 1015, 1189, 1189, 1245, 1245, 1306, 1346, 1144};
    auto const rows = whole_documents(script);
    ASSERT_EQ(rows.size(), std::size(lines));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string const plugin_id = rows[i].plugin_id == std::string(pre_execute_id) ? execute_id : rows[i].plugin_id;
        auto const raised = raised_by([&] { static_cast<void>(rows[i].make(plugins_but(plugin_id), none)); });
        EXPECT_EQ(raised.message, "No plugin info for " + plugin_id) << rows[i].what;
        EXPECT_EQ(raised.file, R"(code\app\common\shared\kxclientutil\src\config)") << rows[i].what;
        EXPECT_EQ(raised.line, lines[i]) << rows[i].what;
    }
}

TEST_F(user_task, with_a_script_that_cannot_be_read_fails_before_the_plugin_is_looked_for) {
    plugin_db const no_plugins;
    for (bool const pre_execute : {false, true}) {
        auto const message = message_of<es::call>([&] {
            static_cast<void>(get_execute_task_with_content(folder.file("missing.sh"), no_plugins, none, pre_execute));
        });
        EXPECT_EQ(message, "cannot open '" + folder.file("missing.sh") + "': No such file or directory");
    }
    EXPECT_EQ(message_of<es::call>([&] {
                  static_cast<void>(get_execute_task_with_content(folder.path().string(), plugins, none, false));
              }),
              "cannot read '" + folder.path().string() + "': Is a directory");
    EXPECT_EQ(message_of<es::base>([&] { static_cast<void>(get_execute_task_with_content("", plugins, none, false)); }),
              "an empty path names no file");
}

// Names, and values that are one object.

TEST_F(user_task, is_named_by_the_receiver_itself) {
    auto const task = get_mail_user_task("", "", "s", "f", "to@example.com", "", "", plugins, none);
    EXPECT_EQ(task->get_property("name"), task->get_referenced_property("configuration{to-mail}"));
    auto const other = text("other@example.com");
    auto const changed =
        get_mail_user_task("", "", "s", "f", "to@example.com", "", "", plugins, *tree({{"to-mail", other}}));
    EXPECT_EQ(changed->get_property("name"), other);
    EXPECT_EQ(changed->get_referenced_property("configuration{to-mail}"), other);
}

TEST_F(user_task, is_named_by_the_package_itself) {
    auto const task = get_mbr_user_task("hls", plugins, none);
    EXPECT_EQ(task->get_property("name"), task->get_referenced_property("configuration{package-name}"));
    auto const films = text("films");
    auto const named = get_mbr_user_task("hls", plugins, *tree({{"package-name", films}}));
    EXPECT_EQ(named->get_property("name"), films);
    EXPECT_EQ(text_at(*named, "configuration{package-type}"), "hls");
    // The type that counts for the name is the argument, whatever the extra settings make of it.
    auto const typed = get_mbr_user_task("hls", plugins, *tree({{"package-type", text("dash")}}));
    EXPECT_EQ(text_at(*typed, "name"), "hls");
    EXPECT_EQ(text_at(*typed, "configuration{package-type}"), "dash");
    // A default name counts as one, too.
    plugin_db defaulted;
    add_plugin(defaulted, mbr_id, tree({{"package-name", text("house")}}));
    EXPECT_EQ(text_at(*get_mbr_user_task("hls", defaulted, none), "name"), "house");
}

TEST_F(user_task, has_a_configuration_of_its_own) {
    auto const one = get_mbr_user_task("hls", plugins, none);
    auto const other = get_mbr_user_task("hls", plugins, none);
    EXPECT_NE(one->get_property("configuration"), other->get_property("configuration"));
    EXPECT_NE(one->get_property("configuration").get(),
              plugins.describe_plugin(mbr_id)->get_default_configuration().get());
    EXPECT_EQ(one->size(), 3U);
}

// Who changes a made task changes that one alone, however deep.
TEST_F(user_task, may_be_changed_at_depth_without_a_trace_elsewhere) {
    plugin_db own;
    auto const defaults = [] { return tree({{"a", tree({{"b", list({tree({{"c", number(1)}})})}})}}); };
    auto const extras = [] { return tree({{"d", tree({{"e", list({tree({{"f", number(2)}})})}})}}); };
    add_plugin(own, mbr_id, defaults());
    auto const extra = extras();
    auto const task = get_mbr_user_task("hls", own, *extra);
    task->set_referenced_property("configuration{a}{b}[0]{c}", number(9));
    task->set_referenced_property("configuration{d}{e}[0]{f}", number(9));
    task->set_create_referenced_property("configuration{d}{new}{deep}", number(9));
    EXPECT_EQ(*task->get_referenced_property("configuration{a}{b}[0]{c}"), *number(9));
    EXPECT_EQ(*extra, *extras());
    EXPECT_EQ(*own.describe_plugin(mbr_id)->get_default_configuration(), *defaults());
    auto const next = get_mbr_user_task("hls", own, *extra);
    EXPECT_EQ(*next->get_referenced_property("configuration{a}{b}[0]{c}"), *number(1));
    EXPECT_EQ(*next->get_referenced_property("configuration{d}{e}[0]{f}"), *number(2));
}

TEST_F(user_task, that_moves_is_named_after_the_folder_as_given) {
    std::pair<char const*, char const*> const names[] = {
        {"/out/done", "done"},
        {"/out/done/", "done"},
        {"/out/done//", "done"},
        {"file:/out/done/", "done"},
        {"file:/out/a%20b/", "a b"},
        {"/out/a%20b", "a%20b"},
        {R"(C:\out\done)", "done"},
        {R"(C:\out\done\)", "done"},
        {R"(\\nas\share\done\)", "done"},
        {R"(out\done)", R"(out\done)"},
        {"$MEDIA$/done", "done"},
        {"$MEDIA$", "$MEDIA$"},
        {"done", "done"},
        {"/", "Untitled"},
        {"", "Untitled"},
        {"ftp://host/", "Untitled"},
        {"ftp://host", "Untitled"},
        {"ftp://host/done?x=1#y", "done"},
    };
    for (auto const& [dest_dir, name] : names)
        EXPECT_EQ(text_at(*get_move_user_task("/a", dest_dir, plugins, none), "name"), name) << dest_dir;
}

TEST_F(user_task, that_transfers_is_named_after_the_folder_that_a_separator_closes) {
    add_resolve_path("$KX_TEST_OUT$", "/mnt/out/");
    std::pair<char const*, char const*> const names[] = {
        {"/out/web/", "web"},       {"/out/web", "out"},
        {"ftp://host/web/", "web"}, {"ftp://host/web", "Untitled"},
        {"ftp://host", "Untitled"}, {"file:/out/a%20b/", "a b"},
        {R"(C:\out\web\)", "web"},  {"$KX_TEST_OUT$", "out"},
        {"", "Untitled"},           {"/", "Untitled"},
    };
    for (auto const& [dest_dir, name] : names)
        EXPECT_EQ(text_at(*get_transfer_user_task(dest_dir, plugins, none, false), "name"), name) << dest_dir;
}

TEST_F(user_task, that_transfers_same_as_source_says_so_in_any_case_and_in_no_other_length) {
    for (auto const* word : {"SAS", "sas", "Sas", "sAS"}) {
        auto const task = get_transfer_user_task(word, plugins, none, false);
        EXPECT_EQ(text_at(*task, "configuration{dest-dir-url}"),
                  "kxvar:/?url.parent_directory_url#workflow.spawn-value");
        EXPECT_EQ(text_at(*task, "name"), "Same As Source");
    }
    auto const here = std::filesystem::current_path();
    for (auto const* word : {"SASX", "SA", "SAS/"}) {
        auto const task = get_transfer_user_task(word, plugins, none, false);
        EXPECT_EQ(text_at(*task, "configuration{dest-dir-url}"), resolve_url_path("file:" + (here / word).string()))
            << word;
        EXPECT_NE(text_at(*task, "name"), "Same As Source") << word;
    }
    // An extra destination does not change the name.
    auto const task = get_transfer_user_task("sas", plugins, *tree({{"dest-dir-url", text("file:/x/")}}), false);
    EXPECT_EQ(text_at(*task, "configuration{dest-dir-url}"), "file:/x/");
    EXPECT_EQ(text_at(*task, "name"), "Same As Source");
}

TEST_F(user_task, that_transfers_without_prefix_has_the_default_name_of_files) {
    plugin_db bare;
    add_plugin(bare, upload_id, tree({}));
    EXPECT_FALSE(
        get_transfer_user_task("/a/", bare, none, false)->get_referenced_property("configuration{dest-filename}"));
    EXPECT_EQ(texts_at(*get_transfer_user_task("/a/", plugins, none, false), "configuration{dest-filename}"),
              std::vector<std::string>{"$source.filename$"});
}

TEST_F(user_task, that_executes_a_path_is_named_by_what_follows_its_last_backslash) {
    std::pair<char const*, char const*> const names[] = {
        {R"(C:\tools\a.bat)", "a.bat"},
        {"/tools/a.sh", "/tools/a.sh"},
        {"C:\\tools\\", "Untitled"},
        {"", "Untitled"},
        {"a.sh", "a.sh"},
    };
    for (auto const& [path, name] : names) {
        auto const task = get_execute_task_with_path(path, plugins, none, true);
        EXPECT_EQ(text_at(*task, "name"), name) << path;
        EXPECT_EQ(text_at(*task, "configuration{execute-file-path}"), path);
    }
}

TEST_F(user_task, that_executes_content_is_named_by_its_file_and_keeps_every_byte) {
    std::string const content("\xff\x00\r\n$source.name$ %s >", 20);
    auto const script = folder.write("a b%20#1.tar.gz", content);
    auto const task = get_execute_task_with_content(script, plugins, none, false);
    EXPECT_EQ(text_at(*task, "configuration{execute-content}"), content);
    EXPECT_EQ(text_at(*task, "configuration{execute-content-extension}"), "gz");
    EXPECT_EQ(text_at(*task, "name"), "a b%20#1.tar.gz");
    auto const bare = get_execute_task_with_content("file:" + folder.write("run", ""), plugins, none, false);
    EXPECT_EQ(text_at(*bare, "configuration{execute-content}"), "");
    EXPECT_EQ(text_at(*bare, "configuration{execute-content-extension}"), "");
    EXPECT_EQ(text_at(*bare, "name"), "run");
}

TEST_F(user_task, that_executes_content_reads_files_of_odd_names) {
    std::string const longest(255 - 3, 'x');
    std::string deep;
    while (folder.path().string().size() + deep.size() + 200 < 4000)
        deep += std::string(99, 'd') + '/';
    for (std::string const& name :
         {std::string("a\nb.sh"), std::string("$a$b.sh"), std::string("$USERHOMEPATH$.sh"), std::string("a>b.sh"),
          std::string("100% %s.sh"), std::string(" .sh"), std::string("\xc3\xa4.sh"), longest + ".sh", deep + "x.sh"}) {
        auto const task = get_execute_task_with_content(folder.write(name, name), plugins, none, true);
        EXPECT_EQ(text_at(*task, "configuration{execute-content}"), name);
        EXPECT_EQ(text_at(*task, "configuration{execute-content-extension}"), "sh") << name;
        EXPECT_EQ(text_at(*task, "name"), name.substr(name.rfind('/') + 1));
    }
    std::string const too_long = "/" + std::string(4096, 'x');
    EXPECT_EQ(
        message_of<es::call>([&] { static_cast<void>(get_execute_task_with_content(too_long, plugins, none, false)); }),
        "cannot open '" + too_long + "': File name too long");
}

// The placeholder of a script's path is not resolved; that of a source is.
TEST_F(user_task, resolves_placeholders_of_sources_and_destinations_only) {
    folder.write("s.sh", "");
    add_resolve_path("$KX_TEST_HERE$", folder.path().string());
    EXPECT_EQ(message_of<es::call>([&] {
                  static_cast<void>(get_execute_task_with_content("$KX_TEST_HERE$/s.sh", plugins, none, false));
              }).find("nothing raised"),
              std::string::npos);
    EXPECT_EQ(text_at(*get_execute_task_with_path("$KX_TEST_HERE$/s.sh", plugins, none, false),
                      "configuration{execute-file-path}"),
              "$KX_TEST_HERE$/s.sh");
    auto const moved = get_move_user_task("$KX_TEST_HERE$/a//b/../c", "file:$KX_TEST_HERE$/d", plugins, none);
    EXPECT_EQ(text_at(*moved, "configuration{source-url}"), "file:" + folder.path().string() + "/a/c");
    EXPECT_EQ(text_at(*moved, "configuration{dest-dir-url}"), "file:" + folder.path().string() + "/d");
}

// Bad input: nothing is checked, nothing is lost.

TEST_F(user_task, of_empty_texts_names_no_folder) {
    auto const deleting = get_delete_user_task("", "", plugins, none);
    EXPECT_EQ(text_at(*deleting, "configuration{source-url}"), "");
    EXPECT_EQ(text_at(*deleting, "name"), "");
    auto const moving = get_move_user_task("", "", plugins, none);
    EXPECT_EQ(text_at(*moving, "configuration{source-url}"), "");
    EXPECT_EQ(text_at(*moving, "configuration{dest-dir-url}"), "");
    EXPECT_EQ(text_at(*get_transfer_user_task("", plugins, none, true), "configuration{dest-dir-url}"), "");
    auto const mail = get_mail_user_task("", "", "", "", "", "", "", plugins, none);
    for (auto const* key : {"username", "password", "server", "from-mail", "to-mail"})
        EXPECT_EQ(text_at(*configuration_of(*mail), key), "") << key;
    EXPECT_TRUE(texts_at(*mail, "configuration{subject}").empty());
    EXPECT_TRUE(texts_at(*mail, "configuration{body}").empty());
    EXPECT_EQ(text_at(*mail, "name"), "");
    auto const package = get_mbr_user_task("", plugins, none);
    EXPECT_EQ(text_at(*package, "configuration{package-name}"), "");
    auto const film = get_youtube_user_task("", "", "", "", "", {""}, plugins, none);
    EXPECT_EQ(text_at(*film, "name"), " - YouTube");
    EXPECT_EQ(texts_at(*film, "configuration{meta-data}{keywords}"), std::vector<std::string>{""});
    EXPECT_TRUE(texts_at(*film, "configuration{meta-data}{titles}").empty());
}

TEST_F(user_task, takes_odd_paths_as_they_are) {
    std::string const kilobytes(4096, 'x');
    std::pair<std::string, std::string> const urls[] = {
        {"/a b/c.mov", "file:/a%20b/c.mov"},
        {"/\xc3\xa4/\xc3\xb6.mov", "file:/%C3%A4/%C3%B6.mov"},
        {"/a\nb", "file:/a%0Ab"},
        {"$UNKNOWN$/x", "file:$UNKNOWN$/x"},
        {"/a$b", "file:/a$b"},
        {"/100%/%s%n", "file:/100%25/%25s%25n"},
        {"/a#b?c", "file:/a%23b%3Fc"},
        {"/a>b", "file:/a%3Eb"},
        {"/" + kilobytes, "file:/" + kilobytes},
        {"ftp://user:pass%40word@host/in/x", "ftp://user:pass%40word@host/in/x"},
        {"http://host/a b#c", "http://host/a%20b#c"},
    };
    for (auto const& [path, url] : urls) {
        EXPECT_EQ(text_at(*get_delete_user_task(path, path, plugins, none), "configuration{source-url}"), url);
        EXPECT_EQ(text_at(*get_delete_user_task(path, path, plugins, none), "name"), path);
        EXPECT_EQ(text_at(*get_move_user_task(path, path, plugins, none), "configuration{source-url}"), url);
        EXPECT_EQ(text_at(*get_move_user_task(path, path, plugins, none), "configuration{dest-dir-url}"), url);
        EXPECT_EQ(text_at(*get_transfer_user_task(path, plugins, none, true), "configuration{dest-dir-url}"), url);
        EXPECT_EQ(text_at(*get_execute_task_with_path(path, plugins, none, true), "configuration{execute-file-path}"),
                  path);
    }
}

TEST_F(user_task, takes_odd_texts_as_they_are) {
    std::string const odd_texts[] = {" ",
                                     "a b",
                                     "\xc3\xa4\xf0\x9f\x8e\xac",
                                     "a\nb\r\n",
                                     "100% %s %n",
                                     "a#b",
                                     "a>b>c",
                                     "\xff",
                                     std::string("a\0b", 3),
                                     std::string(4096, 'x')};
    for (auto const& odd : odd_texts) {
        auto const mail = get_mail_user_task(odd, odd, odd, odd, odd, odd, odd, plugins, none);
        for (auto const* key : {"username", "password", "server", "from-mail", "to-mail"})
            EXPECT_EQ(text_at(*configuration_of(*mail), key), odd) << key;
        EXPECT_EQ(texts_at(*mail, "configuration{subject}"), std::vector<std::string>{odd});
        EXPECT_EQ(text_at(*mail, "name"), odd);
        auto const film = get_youtube_user_task(odd, odd, odd, odd, odd, {odd, odd}, plugins, none);
        EXPECT_EQ(text_at(*film, "name"), odd + " - YouTube");
        EXPECT_EQ(texts_at(*film, "configuration{meta-data}{keywords}"), (std::vector<std::string>{odd, odd}));
        EXPECT_EQ(text_at(*get_mbr_user_task(odd, plugins, none), "name"), odd);
    }
    // A dollar sign separates.
    EXPECT_EQ(texts_at(*get_mail_user_task("", "", "", "", "", "5$ for $source.name$", "", plugins, none),
                       "configuration{subject}"),
              (std::vector<std::string>{"5", " for ", "$source.name$"}));
}

TEST_F(user_task, logs_nothing_and_tells_no_password) {
    kx_test::captured_report const log;
    auto const rows = whole_documents("ftp://user:geheim@127.0.0.1:1/none.sh");
    plugin_db const no_plugins;
    for (auto const& row : rows) {
        for (bool const has_plugins : {true, false}) {
            try {
                static_cast<void>(row.make(has_plugins ? plugins : no_plugins, none));
            } catch (es::base const& error) {
                EXPECT_EQ(std::string(error.message()).find("geheim"), std::string::npos) << error.message();
                EXPECT_EQ(std::string(error.message()).find("secret"), std::string::npos) << error.message();
            }
        }
    }
    for (auto const* part : {"geheim", "secret", "pass%40word"})
        EXPECT_FALSE(log.has(part)) << part;
    EXPECT_TRUE(log.lines().empty());
}

} // namespace

} // namespace kxclientutil
