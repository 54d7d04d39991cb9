#include "kxclientutil/support/config_fixture.h"
#include "kxclientutil/support/trees.h"

#include <kxbase/errors.h>
#include <kxbase/limits.h>
#include <kxcore/constraint_values.h>

#include <sys/stat.h>

namespace kxclientutil {

namespace {

using kx_test::config_path;
using kx_test::flag;
using kx_test::list;
using kx_test::message_of;
using kx_test::number;
using kx_test::stored_type;
using kx_test::stored_types;
using kx_test::text;
using kx_test::tree;
using kxcore::configuration;
using kxcore::properties;
using kxcore::property_special;

namespace es = kxbase::es;

class writing : public kx_test::config_fixture {
protected:
    /// What is stored, as the core reader finds it: credentials still wrapped.
    struct stored_document {
        std::string identifier;
        unsigned int version;
        properties content;
    };

    stored_document written(e_config_type type, properties const& document,
                            configuration::format stored_format = configuration::format_xml) {
        kxbase::buffer bytes;
        write_config(type, constraints, document, bytes, stored_format);
        return parsed(bytes);
    }

    static stored_document parsed(kxbase::buffer const& bytes) {
        configuration reader;
        kxcore::constraint_db const none(false);
        std::map<std::string, unsigned int> versions;
        for (stored_type const& row : stored_types)
            versions[row.identifier] = 7;
        EXPECT_EQ(reader.read_config(none, versions, bytes, nullptr), configuration::read_ok);
        return {reader.get_identifier(), reader.get_version(), reader.get_config()};
    }

    static property_special const* special_at(properties const& document, std::string_view path) {
        return kxcore::property_cast<property_special>(document.find_referenced(path));
    }
};

TEST_F(writing, stores_every_type_under_its_identifier_at_version_7) {
    auto const document = tree({{"name", text("x")}, {"marker", number(5)}});
    for (stored_type const& row : stored_types)
        for (auto const stored_format : {configuration::format_xml, configuration::format_binary}) {
            auto const stored = written(row.type, *document, stored_format);
            EXPECT_EQ(stored.identifier, row.identifier);
            EXPECT_EQ(stored.version, 7U);
            EXPECT_EQ(stored.content, *document);
        }
}

TEST_F(writing, stores_in_the_format_that_was_asked_for) {
    for (auto const stored_format : {configuration::format_xml, configuration::format_binary}) {
        kxbase::buffer bytes;
        write_config(config_task, constraints, *tree({{"name", text("x")}}), bytes, stored_format);
        EXPECT_EQ(read(bytes), config_task);
        EXPECT_EQ(format, stored_format);
    }
}

TEST_F(writing, appends_to_the_buffer) {
    kxbase::buffer bytes(std::string_view("before"));
    write_config(config_task, constraints, *tree({{"name", text("x")}}), bytes, configuration::format_xml);
    kxbase::buffer alone;
    write_config(config_task, constraints, *tree({{"name", text("x")}}), alone, configuration::format_xml);
    EXPECT_EQ(bytes.text(), "before" + std::string(alone.text()));
}

TEST_F(writing, misses_the_constraint_with_the_message_of_the_type) {
    constexpr std::pair<e_config_type, char const*> messages[] = {
        {config_unknown, "Unknown configuration type"},
        {config_filter, "Failed to find constraint for media.component-description"},
        {config_encoder, "Failed to find constraint for media.component-description"},
        {config_packetizer, "Failed to find constraint for media.component-description"},
        {config_exporter, "Failed to find constraint for media.component-description"}, // names another one; meant
        {config_task, "Failed to find constraint for user-task"},
        {config_workflow, "Failed to find constraint for workflow"},
        {config_submission, "Failed to find constraint for submission"},
        {config_file_source, "Failed to find constraint for user-file-source"},
        {config_monitor_source, "Failed to find constraint for monitor-source"},
        {config_edl_source, "Failed to find constraint for edl-source"},
        {config_iseq_source, "Failed to find constraint for iseq-source"},
    };
    kxcore::constraint_db const none(false);
    for (auto const& [type, message] : messages) {
        kxbase::buffer bytes(std::string_view("before"));
        EXPECT_EQ(message_of<es::arg>([&, type = type] {
                      write_config(type, none, *tree({{"name", text("x")}}), bytes, configuration::format_xml);
                  }),
                  message);
        EXPECT_EQ(bytes.text(), "before");
    }
}

TEST_F(writing, misses_the_constraint_before_it_needs_a_key) {
    kxcore::process_context::instance().set_key_file(folder.file("missing/folder/credentials.key"));
    auto const document = tree({{"a", tree({{"password", text("secret")}})}});
    kxbase::buffer bytes;
    EXPECT_EQ(message_of<es::arg>([&] {
                  write_config(config_task, kxcore::constraint_db(false), *document, bytes, configuration::format_xml);
              }),
              "Failed to find constraint for user-task");
    EXPECT_THROW(write_config(config_task, constraints, *document, bytes, configuration::format_xml), es::base);
}

TEST_F(writing, looks_for_the_constraint_of_the_type_alone) {
    for (stored_type const& row : stored_types) {
        kxcore::constraint_db one(false);
        one.add_constraint(row.constraint, constraints.get_constraint(row.constraint), true);
        kxbase::buffer bytes;
        EXPECT_NO_THROW(write_config(row.type, one, *tree({}), bytes, configuration::format_xml)) << row.identifier;
    }
}

TEST_F(writing, refuses_a_value_that_is_no_type) {
    kxbase::buffer bytes;
    EXPECT_EQ(message_of<es::arg>([&] {
                  write_config(static_cast<e_config_type>(12), constraints, *tree({}), bytes,
                               configuration::format_xml);
              }),
              "Unknown configuration type");
}

TEST_F(writing, raises_with_the_source_path_of_the_family) {
    kxbase::buffer bytes;
    try {
        write_config(config_unknown, constraints, *tree({}), bytes, configuration::format_xml);
        FAIL() << "nothing raised";
    } catch (es::arg const& error) {
        EXPECT_STREQ(error.file(), config_path);
    }
}

TEST_F(writing, does_not_hold_a_document_to_its_constraint) {
    auto const database = kxbase::make_refcount<kxcore::constraint_db>(true);
    database->add_constraint("enabled", kxbase::make_refcount<kxcore::constraint_bool>(), true);
    constraints.add_constraint("node.user-task", database, true);
    auto const document = tree({{"name", text("x")}});
    EXPECT_EQ(written(config_task, *document).content, *document);
}

properties with_run_dependencies() {
    auto const dependencies = list({tree({{"tasks", kx_test::texts({"a"})}})});
    return *tree({
        {"run-dependencies", dependencies},
        {"tasks", list({tree({{"run-dependencies", dependencies}, {"id", text("a")}}),
                        list({tree({{"run-dependencies", text("any kind")}})})})},
        {"workflow", tree({{"tasks", list({tree({{"deep", tree({{"run-dependencies", dependencies}})}})})}})},
    });
}

TEST_F(writing, leaves_run_dependencies_out_of_workflows_and_submissions_at_any_depth) {
    auto const expected = tree({
        {"tasks", list({tree({{"id", text("a")}}), list({tree({})})})},
        {"workflow", tree({{"tasks", list({tree({{"deep", tree({})}})})}})},
    });
    EXPECT_EQ(written(config_workflow, with_run_dependencies()).content, *expected);
    EXPECT_EQ(written(config_submission, with_run_dependencies()).content, *expected);
}

TEST_F(writing, keeps_run_dependencies_of_other_documents) {
    for (stored_type const& row : stored_types)
        if (row.type != config_workflow && row.type != config_submission) {
            EXPECT_EQ(written(row.type, with_run_dependencies()).content, with_run_dependencies()) << row.identifier;
        }
}

TEST_F(writing, changes_nothing_in_the_document) {
    properties const document = *tree({
        {"run-dependencies", text("x")},
        {"configuration", tree({{"dest-dir-url", text("ftp://u:p@host/")}, {"password", text("secret")}})},
    });
    properties const before(document);
    kxbase::buffer bytes;
    write_config(config_workflow, constraints, document, bytes, configuration::format_xml);
    write_config_file(folder.file("x.xml"), config_workflow, plugins, constraints, document, configuration::format_xml);
    EXPECT_EQ(document, before);
}

enum class e_stored { plain, as_url, encrypted };

TEST_F(writing, wraps_credentials_by_their_path) {
    struct {
        char const* key;
        char const* value;
        e_stored expected;
    } const cases[] = {
        {"dest-dir-url", "ftp://user:pw@host/in/", e_stored::as_url},
        {"dest-dir-url", "ftp://user@host/in/", e_stored::as_url},
        {"dest-dir-url", "ftp://:pw@host/in/", e_stored::as_url},
        {"dest-dir-url", "ftp://host/in/", e_stored::plain},
        {"dest-dir-url", "user:pw@host", e_stored::plain},
        {"dest-dir-url", "", e_stored::plain},
        {"curl", "ftp://user:pw@host/", e_stored::as_url},
        {"source-urls", "ftp://user:pw@host/", e_stored::plain},
        {"SOURCE_URL", "ftp://user:pw@host/", e_stored::plain},
        {"login-password", "secret", e_stored::encrypted},
        {"password", "", e_stored::encrypted},
        {"password", "ftp://user:pw@host/", e_stored::encrypted},
        {"password-hint", "secret", e_stored::plain},
        {"Password", "secret", e_stored::plain},
        {"name", "ftp://user:pw@host/", e_stored::plain},
    };
    for (auto const& [key, value, expected] : cases) {
        auto const document = tree({{"configuration", tree({{key, text(value)}})}});
        auto const stored = written(config_task, *document).content;
        std::string const path = "configuration{" + std::string(key) + "}";
        auto const* const special = special_at(stored, path);
        if (expected == e_stored::plain) {
            EXPECT_EQ(stored, *document) << key << ' ' << value;
            continue;
        }
        ASSERT_TRUE(special) << key << ' ' << value;
        EXPECT_EQ(special->type(), expected == e_stored::as_url ? property_special::e_type::wrapped_urlupp
                                                                : property_special::e_type::wrapped_encrypted)
            << key << ' ' << value;
    }
}

// The rule asks for a brace behind the word, which keys at the root and elements of a list do not have.
TEST_F(writing, leaves_what_the_rule_does_not_reach_in_the_clear) {
    auto const document = tree({{"password", text("secret")},
                                {"source-url", text("ftp://user:pw@host/")},
                                {"configuration", tree({{"source-urls", kx_test::texts({"ftp://user:pw@host/"})}})}});
    EXPECT_EQ(written(config_task, *document).content, *document);
}

TEST_F(writing, takes_a_path_with_both_words_for_a_url) {
    auto const document = tree({
        {"url", tree({{"x", tree({{"password", text("secret")}})}})},
        {"password", tree({{"x", tree({{"url", text("ftp://user:pw@host/")}})}})},
        {"a", tree({{"url", tree({{"password", text("ftp://user:pw@host/")}})},
                    {"password", tree({{"url", text("plain")}})}})},
    });
    auto const stored = written(config_task, *document).content;
    // Only what stands before a '}' counts: a key at the root has none behind it.
    EXPECT_EQ(special_at(stored, "url{x}{password}")->type(), property_special::e_type::wrapped_encrypted);
    EXPECT_EQ(special_at(stored, "password{x}{url}")->type(), property_special::e_type::wrapped_urlupp);
    EXPECT_EQ(special_at(stored, "a{url}{password}")->type(), property_special::e_type::wrapped_urlupp);
    EXPECT_EQ(kx_test::text_at(stored, "a{password}{url}"), "plain");
}

TEST_F(writing, wraps_below_the_key_that_the_rule_names) {
    auto const document = tree({{"a", tree({{"login-password", tree({{"value", text("secret")}})},
                                            {"old-password", list({text("one"), text("two")})}})}});
    auto const stored = written(config_task, *document).content;
    EXPECT_TRUE(special_at(stored, "a{login-password}{value}"));
    EXPECT_TRUE(special_at(stored, "a{old-password}[0]"));
    EXPECT_TRUE(special_at(stored, "a{old-password}[1]"));
}

TEST_F(writing, leaves_other_kinds_under_credential_paths_alone) {
    auto const document = tree({{"a", tree({{"use-password", flag(true)},
                                            {"b-password", number(3)},
                                            {"c-password", kx_test::deferred()},
                                            {"d-password", kx_test::bytes("secret")},
                                            {"a-url", flag(false)},
                                            {"b-url", kx_test::output_reference("dest-url")}})}});
    EXPECT_EQ(written(config_task, *document).content, *document);
}

TEST_F(writing, leaves_a_credential_that_is_wrapped_already) {
    auto const document = tree({{"a", tree({{"password", property_special::create_wrapped_encrypted("secret")}})}});
    EXPECT_EQ(written(config_task, *document).content, *document);
}

// A path that no reference can name must not be a way around the wrapping.
TEST_F(writing, wraps_credentials_whose_path_is_too_long_to_be_named) {
    std::string const key(3000, 'k');
    auto const document = tree({{key.c_str(), tree({{key.c_str(), tree({{"password", text("top-secret-text")}})}})}});
    for (auto const stored_format : {configuration::format_xml, configuration::format_binary}) {
        kxbase::buffer bytes;
        write_config(config_task, constraints, *document, bytes, stored_format);
        EXPECT_EQ(bytes.text().find("top-secret-text"), std::string_view::npos);
        EXPECT_EQ(read(bytes), config_task);
        EXPECT_EQ(out, *document);
    }
}

TEST_F(writing, shows_no_credential_in_the_file) {
    auto const document = tree({
        {"name", text("Server")},
        {"configuration", tree({{"dest-dir-url", text("ftp://some-user:some-word@host.example/in/")},
                                {"login-password", text("another-word")}})},
    });
    for (auto const stored_format : {configuration::format_xml, configuration::format_binary}) {
        std::string const path = folder.file("task.xml");
        write_config_file(path, config_task, plugins, constraints, *document, stored_format);
        std::string const bytes = folder.read("task.xml");
        for (char const* secret : {"some-user", "some-word", "another-word"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        EXPECT_EQ(read_file(path), config_task);
        EXPECT_EQ(out, *document);
    }
}

TEST_F(writing, gives_back_what_came_out_of_a_read) {
    auto const document = tree({
        {"name", text("News")},
        {"tasks", list({tree({{"configuration", tree({{"source-url", kx_test::output_reference("dest-url")},
                                                      {"dest-dir-url", text("smb://u:p@host/share/")},
                                                      {"password", text("secret")},
                                                      {"when", kx_test::context("unix-timestring")}})}})})},
        {"odd", text(std::string("\0\x01\r\n\xff", 5))},
    });
    for (auto const stored_format : {configuration::format_xml, configuration::format_binary}) {
        kxbase::buffer bytes;
        write_config(config_workflow, constraints, *document, bytes, stored_format);
        EXPECT_EQ(read(bytes), config_workflow);
        EXPECT_EQ(out, *document);
    }
}

TEST_F(writing, leaves_out_a_lent_name_in_files_of_sources_alone) {
    auto const lent = tree({{"name", text("News")}, {"name-absent", flag(true)}, {"marker", number(1)}});
    for (stored_type const& row : stored_types) {
        std::string const path = folder.file("document.xml");
        write_config_file(path, row.type, plugins, constraints, *lent, configuration::format_xml);
        auto const stored = parsed(kxbase::buffer(std::string_view(folder.read("document.xml")))).content;
        EXPECT_EQ(stored, row.type >= config_file_source ? *tree({{"marker", number(1)}}) : *lent) << row.identifier;
    }
}

TEST_F(writing, keeps_a_lent_name_in_a_buffer) {
    auto const lent = tree({{"name", text("News")}, {"name-absent", flag(true)}});
    EXPECT_EQ(written(config_file_source, *lent).content, *lent);
}

TEST_F(writing, keeps_a_mark_that_is_not_true) {
    for (auto const& mark : {flag(false), text("true"), number(1)}) {
        auto const document = tree({{"name", text("News")}, {"name-absent", mark}});
        write_config_file(folder.file("x.xml"), config_edl_source, plugins, constraints, *document,
                          configuration::format_xml);
        EXPECT_EQ(parsed(kxbase::buffer(std::string_view(folder.read("x.xml")))).content, *document);
    }
}

TEST_F(writing, takes_a_url_for_the_file) {
    write_config_file("file:" + folder.path().string() + "/a%20b.xml", config_task, plugins, constraints,
                      *tree({{"name", text("x")}}), configuration::format_xml);
    EXPECT_EQ(read_file(folder.file("a b.xml")), config_task);
}

TEST_F(writing, leaves_the_old_file_when_the_document_is_refused) {
    std::string const path = folder.write("task.xml", "the old file");
    EXPECT_THROW(write_config_file(path, config_unknown, plugins, constraints, *tree({}), configuration::format_xml),
                 es::arg);
    EXPECT_THROW(write_config_file(path, config_task, plugins, kxcore::constraint_db(false), *tree({}),
                                   configuration::format_xml),
                 es::arg);
    EXPECT_THROW(write_config_file(path, config_task, plugins, constraints, *tree({{"a{b}", text("x")}}),
                                   configuration::format_xml),
                 es::arg);
    EXPECT_EQ(folder.read("task.xml"), "the old file");
}

TEST_F(writing, raises_when_the_file_cannot_be_written) {
    std::string const path = folder.file("missing/folder/task.xml");
    EXPECT_THROW(write_config_file(path, config_task, plugins, constraints, *tree({}), configuration::format_xml),
                 es::call);
}

TEST_F(writing, refuses_a_document_that_is_nested_too_deep) {
    properties deep = *tree({{"leaf", text("x")}});
    for (std::size_t level = 0; level < 1000; ++level)
        deep = *tree({{"a", kxbase::make_refcount<properties>(deep)}});
    kxbase::buffer bytes(std::string_view("before"));
    EXPECT_NE(message_of<es::arg>([&] {
                  write_config(config_task, constraints, deep, bytes, configuration::format_xml);
              }).find("limit nesting"),
              std::string::npos);
    EXPECT_EQ(bytes.text(), "before");
}

} // namespace

} // namespace kxclientutil
