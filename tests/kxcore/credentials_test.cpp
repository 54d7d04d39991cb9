#include <kxcore/credentials.h>

#include "document_samples.h"
#include "key_file_setting.h"

#include <kxbase/errors.h>
#include <kxcore/property_walk.h>
#include <kxcore/references.h>

#include <gmock/gmock.h>

#include <random>
#include <set>

namespace {

using namespace kx_test;
namespace credentials = kxcore::credentials;
using credentials::e_content;
using testing::HasSubstr;
using testing::Not;

std::vector<std::string> const urls = {
    "ftp://anna:g3heim@host/dir/file.mov",
    "ftp://anna@host/dir",
    "ftp://:g3heim@host",
    "ftp://anna:g3:h@eim@host:21/a@b?q=a@b#f@g",
    "smb://dom%5Canna:g3h%40eim@host/share/$source.filename$",
    "//anna:g3heim@host/x",
    "ftp://@host/",
    "ftp://host/dir",
    "file:/path/a@b",
    "mailto:anna@host",
    "",
    "not a url at all",
    "ftp://an\xffna:\n@host/",
};

TEST(wrapped_urls, come_back_byte_for_byte) {
    own_key_file const key;
    for (std::string const& url : urls)
        EXPECT_EQ(credentials::unwrap_url(credentials::wrap_url(url)), url);
}

TEST(wrapped_urls, stay_readable_but_for_user_and_password) {
    own_key_file const key;
    std::string const wrapped = credentials::wrap_url("ftp://anna:g3heim@host:21/dir/file.mov?x#y");
    EXPECT_THAT(wrapped, testing::EndsWith(":ftp://host:21/dir/file.mov?x#y"));
    EXPECT_THAT(wrapped, testing::AllOf(Not(HasSubstr("anna")), Not(HasSubstr("g3heim"))));
    EXPECT_EQ(credentials::readable_url(wrapped), "ftp://host:21/dir/file.mov?x#y");
    EXPECT_EQ(credentials::readable_url(credentials::wrap_url("file:/x")), "file:/x");
    for (std::string const text : {"", "kxu1:", "kxu1:AAAA", "ftp://host/", "kxt1:AAAA:x"})
        EXPECT_EQ(credentials::readable_url(text), "") << text;
}

TEST(wrapped_texts, come_back_byte_for_byte) {
    own_key_file const key;
    for (std::string const& text : {std::string(), std::string("g3heim"), every_byte(), std::string(1'000'000, 'x')}) {
        std::string const wrapped = credentials::wrap_text(text);
        EXPECT_EQ(credentials::unwrap_text(wrapped), text);
        EXPECT_TRUE(text.empty() || wrapped.find(text) == std::string::npos);
    }
}

TEST(wrapping, never_gives_the_same_text_twice) {
    own_key_file const key;
    std::set<std::string> seen;
    for (int i = 0; i != 100; ++i) {
        EXPECT_TRUE(seen.insert(credentials::wrap_text("same")).second);
        EXPECT_TRUE(seen.insert(credentials::wrap_url("ftp://a:b@same/")).second);
    }
}

/// What is raised by unwrapping, which must show nothing of the text.
template <class F>
void expect_not_unwrapped(F&& unwrap, std::string const& text) {
    try {
        static_cast<void>(unwrap(text));
        ADD_FAILURE() << "was unwrapped: " << text;
    } catch (kxbase::es::arg const& error) {
        EXPECT_STREQ(error.what(),
                     "a wrapped credential cannot be unwrapped: it was changed, or wrapped with another key");
    }
}

TEST(wrapping, is_undone_by_no_other_function_and_no_other_key) {
    std::string wrapped_text;
    std::string wrapped_url;
    {
        own_key_file const key;
        wrapped_text = credentials::wrap_text("anna:g3heim@");
        wrapped_url = credentials::wrap_url("ftp://anna:g3heim@host/");
        expect_not_unwrapped(credentials::unwrap_url, wrapped_text);
        expect_not_unwrapped(credentials::unwrap_text, wrapped_url);
        expect_not_unwrapped(credentials::unwrap_url, "kxu1" + wrapped_text.substr(4) + ":");
        expect_not_unwrapped(credentials::unwrap_text, "kxt1" + wrapped_url.substr(4));
        for (std::string const text : {"", "kxt1:", "kxt1:AAAA", "kxt1:?", "plain"})
            expect_not_unwrapped(credentials::unwrap_text, text);
        for (std::string const text : {"", "kxu1:", "kxu1::", "kxu1:AAAA:ftp://host/", "kxu1:?:x", "ftp://a:b@c/"})
            expect_not_unwrapped(credentials::unwrap_url, text);
    }
    own_key_file const other;
    static_cast<void>(credentials::wrap_text("makes the key"));
    expect_not_unwrapped(credentials::unwrap_text, wrapped_text);
    expect_not_unwrapped(credentials::unwrap_url, wrapped_url);
}

TEST(wrapping, notices_every_changed_byte_the_readable_part_included) {
    own_key_file const key;
    std::string const wrapped_text = credentials::wrap_text("g3heim");
    std::string const wrapped_url = credentials::wrap_url("ftp://anna:g3heim@host/dir");
    for (int const flip : {1, 0x20, 0x80}) {
        for (std::size_t i = 0; i != wrapped_text.size(); ++i) {
            std::string changed = wrapped_text;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            expect_not_unwrapped(credentials::unwrap_text, changed);
        }
        for (std::size_t i = 0; i != wrapped_url.size(); ++i) {
            std::string changed = wrapped_url;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            expect_not_unwrapped(credentials::unwrap_url, changed);
        }
    }
}

TEST(holds_login, knows_urls_with_a_user_or_a_password) {
    for (char const* const with : {"ftp://anna:g3heim@host/", "ftp://anna@host/", "ftp://:g3heim@host/"})
        EXPECT_TRUE(credentials::holds_login(with)) << with;
    for (char const* const without : {"", "anna", "anna:g3heim@host", "//anna:g3heim@host/", "ftp://host/",
                                      "ftp://host/?password=g3heim", "see ftp://anna:g3heim@host/", "mailto:anna@host"})
        EXPECT_FALSE(credentials::holds_login(without)) << without;
}

TEST(without_login, leaves_all_but_user_and_password_byte_for_byte) {
    EXPECT_EQ(credentials::without_login("ftp://anna:g3@heim@host:21/a b?token=x#%zz"),
              "ftp://host:21/a b?token=x#%zz");
    EXPECT_EQ(credentials::without_login("ftp://host/a@b"), "ftp://host/a@b");
    EXPECT_EQ(credentials::without_login("anna"), "anna");
}

TEST(content_to_wrap, goes_by_the_text_of_the_path) {
    std::string const secret = "ftp://anna:g3heim@host/";
    std::string const open = "ftp://host/";
    struct {
        std::string path;
        property_handle value;
        e_content expected;
    } const cases[] = {
        {"configuration{source-url}", a_string(secret), e_content::url},
        {"configuration{source-url}", a_string("ftp://anna@host/"), e_content::url},
        {"configuration{source-url}", a_string("ftp://:g3heim@host/"), e_content::url},
        {"configuration{source-url}", a_string(open), e_content::none},
        {"configuration{source-url}", an_int(1), e_content::none},
        {"a{url}{deeper}[3]", a_string(secret), e_content::url},
        {"source-url", a_string(secret), e_content::none},
        {"a{source-urls}[0]", a_string(secret), e_content::none},
        {"configuration{password}", a_string("g3heim"), e_content::text},
        {"configuration{password}", a_string(""), e_content::text},
        {"configuration{smtp-password}{x}", a_string("g3heim"), e_content::text},
        {"configuration{password}", a_bool(true), e_content::none},
        {"password", a_string("g3heim"), e_content::none},
        {"a{url}{password}", a_string("g3heim"), e_content::none},
        {"a{password}{url}", a_string(secret), e_content::url},
        {"a{name}", a_string(secret), e_content::none},
        {"a{url}", property_special::create_deferred(kxcore::property_kind::string), e_content::none},
    };
    for (auto const& [path, value, expected] : cases)
        EXPECT_EQ(credentials::content_to_wrap(path, *value), expected) << path;
}

// What a member or a text makes of a value, for all that judges secrets.
struct judged_leaf {
    std::string path;
    property_handle value;
    property_handle shown; ///< none: as it is
    bool is_sealed;
};

std::vector<judged_leaf> judged_leaves() {
    auto const asterisks = a_string("********");
    return {
        {"configuration{password}", a_string("g3heim"), asterisks, true},
        {"password", a_string("g3heim"), asterisks, true},
        {"password", a_string("ftp://anna:g3heim@host/"), asterisks, true},
        {"configuration{password}{x}", a_string("g3heim"), asterisks, true},
        {"a{url}{password}", a_string("g3heim"), asterisks, true},
        {"old-passwords[1][2]", a_string("g3heim"), asterisks, true},
        {"a{secrets}{smtp}[0]{value}", a_string("g3heim"), asterisks, true},
        {"api-token", an_int(4711), asterisks, true},
        {"API_KEY", a_binary("g3heim"), asterisks, true},
        {"password", a_string(""), asterisks, false},
        {"password", a_binary(""), asterisks, false},
        {"use-password", a_bool(true), {}, false},
        {"password", property_special::create_deferred(kxcore::property_kind::string), {}, false},
        {"name", a_string("g3heim"), {}, false},
        {"author", a_string("anna"), {}, false},
        {"name", an_int(4711), {}, false},
        {"name", a_string("ftp://anna:g3heim@host/"), a_string("ftp://anna:***@host/"), true},
        {"a{source-urls}[0]", a_string("ftp://:g3heim@host/"), a_string("ftp://:***@host/"), true},
        {"name", a_string("ftp://anna@host/"), {}, true},
        {"name", a_string("ftp://host/"), {}, false},
        {"name", a_string("http://host/?TOKEN=g3heim"), a_string("http://host/?TOKEN=***"), true},
        {"name", a_string("http://host/?p%61ssword=g3heim&q=1"), a_string("http://host/?p%61ssword=***&q=1"), true},
        {"name", a_string("http://host/?token=&q=1"), {}, false},
        {"remark", a_string("see http://anna:g3heim@host/ first"), a_string("see http://anna:***@host/ first"), true},
        {"remark", a_string("anna:g3heim@host"), {}, false},
    };
}

/// A tree with nothing but the value at the path; lists are filled up with bools.
properties placed(std::string_view path, property_handle value) {
    std::vector<kxcore::reference_step> steps;
    EXPECT_TRUE(kxcore::split_reference(path, steps)) << path;
    for (; !steps.empty(); steps.pop_back()) {
        kxcore::reference_step const& step = steps.back();
        if (step.is_index) {
            auto const list =
                make_refcount<kxcore::property_list>(std::vector<property_handle>(step.index, a_bool(true)));
            list->push_back(value);
            value = list;
        } else {
            value = nested(a_tree({{step.key, value}}));
        }
    }
    return static_cast<properties const&>(*value);
}

TEST(without_secrets, hides_what_its_names_or_urls_give_away) {
    for (auto const& [path, value, shown, is_sealed] : judged_leaves()) {
        property_handle const expected = shown ? shown : value;
        EXPECT_EQ(*credentials::without_secrets(path, value), *expected) << path << ' ' << value->to_string();
        EXPECT_EQ(credentials::without_secrets(placed(path, value)), placed(path, expected)) << path;
        EXPECT_EQ(credentials::is_secret_at(path, *value), shown && shown->to_string() == "********") << path;
    }
}

TEST(without_secrets, keeps_keys_and_what_is_in_binaries_and_constraints) {
    properties const tree = a_tree({{"ftp://anna:g3heim@host/", a_bool(true)},
                                    {"original", a_binary("password=g3heim")},
                                    {"requirements", a_constraint("g3heim")}});
    EXPECT_EQ(credentials::without_secrets(tree), tree);
    EXPECT_FALSE(credentials::holds_credentials(tree));
    EXPECT_EQ(credentials::without_secrets(a_tree({{"token", a_constraint("g3heim")}})),
              a_tree({{"token", a_string("********")}}));
}

TEST(without_secrets, keeps_the_form_of_a_secret_tree_and_leaves_the_tree_itself_alone) {
    properties const tree =
        a_tree({{"secrets",
                 a_list({nested(a_tree({{"user", a_string("anna")}, {"on", a_bool(true)}})), a_list({}), an_int(5)})}});
    properties const before(tree);
    auto const asterisks = a_string("********");
    EXPECT_EQ(credentials::without_secrets(tree),
              a_tree({{"secrets",
                       a_list({nested(a_tree({{"user", asterisks}, {"on", a_bool(true)}})), a_list({}), asterisks})}}));
    EXPECT_EQ(tree, before);
}

TEST(without_secrets, goes_as_deep_as_any_tree) {
    for (std::string_view const key : {"a", "password"}) {
        property_handle deep = a_string("http://host/?token=g3heim");
        for (int level = 0; level < 100'000; ++level)
            deep = nested(a_tree({{key, deep}}));
        auto const& tree = static_cast<properties const&>(*deep);
        EXPECT_TRUE(credentials::holds_credentials(tree));
        EXPECT_NE(credentials::without_secrets(tree), tree);
    }
}

TEST(holds_credentials, finds_them_wherever_they_are) {
    own_key_file const key;
    EXPECT_FALSE(credentials::holds_credentials(properties()));
    for (auto const& [path, value, shown, is_sealed] : judged_leaves())
        EXPECT_EQ(credentials::holds_credentials(placed(path, value)), is_sealed) << path << ' ' << value->to_string();
    EXPECT_TRUE(
        credentials::holds_credentials(a_tree({{"any", property_special::create_wrapped_encrypted("g3heim")}})));
    EXPECT_TRUE(credentials::holds_credentials(
        a_tree({{"any", a_list({property_special::create_wrapped_urlupp("ftp://a:b@c/")})}})));
}

TEST(holds_credentials, finds_all_that_documents_wrap_but_empty_passwords) {
    for (std::string_view const path :
         {"a{url}", "a{password}", "a{url}{x}", "a{b}{my-password}[0]", "a{url}{password}"}) {
        for (std::string_view const text : {"g3heim", "ftp://anna@host/", "ftp://:g3heim@host/", "ftp://host/"}) {
            auto const value = a_string(text);
            bool const is_wrapped = credentials::content_to_wrap(path, *value) != e_content::none;
            EXPECT_TRUE(!is_wrapped || credentials::holds_credentials(placed(path, value))) << path << ' ' << text;
        }
    }
}

property_handle a_tree_handle(std::initializer_list<std::pair<std::string_view, property_handle>> members) {
    return nested(a_tree(members));
}

/// A tree by chance with secrets in many places, each of which holds the marker.
class marked_tree {
public:
    explicit marked_tree(unsigned int seed) : random_(seed) {}

    [[nodiscard]] properties make(int depth) {
        properties tree;
        for (std::size_t count = pick(6); count > 0; --count) {
            bool const secret = pick(3) == 0;
            std::string const key =
                std::string(secret ? pick_of(secret_keys) : pick_of(plain_keys)) + std::to_string(pick(100));
            tree.set_property(key, value(depth, secret));
        }
        return tree;
    }

private:
    static constexpr std::string_view secret_keys[] = {"password", "apiToken", "my_secret", "ACCESS-KEY",
                                                       "credentials"};
    static constexpr std::string_view plain_keys[] = {"name", "url", "list", "author", "keyframes"};
    static constexpr std::string_view marked_urls[] = {"ftp://anna:g3heim@host/", "http://h/?q=1&token=g3heim",
                                                       "see http://h/?a=b;sig=g3heim#x or http://me:g3heim@h",
                                                       "kxrc:/a?p%61ssword=g3heim", "smtp://a:g3h/g3heim@h:25"};

    [[nodiscard]] std::size_t pick(std::size_t count) { return random_() % count; }

    template <std::size_t size>
    [[nodiscard]] std::string_view pick_of(std::string_view const (&all)[size]) {
        return all[pick(size)];
    }

    [[nodiscard]] property_handle value(int depth, bool secret) {
        if (depth > 0 && pick(3) == 0) return nested(make_within(depth - 1, secret));
        if (depth > 0 && pick(3) == 0) return a_list({value(depth - 1, secret), value(depth - 1, secret)});
        if (!secret) return pick(2) == 0 ? a_string(pick_of(marked_urls)) : a_string("plain");
        return pick(2) == 0 ? a_string("g3heim") : a_binary("g3heim");
    }

    [[nodiscard]] properties make_within(int depth, bool secret) {
        properties tree = make(depth);
        if (secret) tree.set_property("plain", value(depth, true));
        return tree;
    }

    std::mt19937 random_;
};

TEST(without_secrets, leaves_no_marked_secret_in_any_tree) {
    constexpr std::string_view marker_in_base64 = "ZzNoZWlt";
    int marked = 0;
    for (unsigned int seed = 0; seed < 500; ++seed) {
        SCOPED_TRACE(seed);
        properties const tree = marked_tree(seed).make(6);
        bool const is_marked = tree.to_string().find("g3heim") != std::string::npos ||
                               written(tree, configuration::format_xml).find(marker_in_base64) != std::string::npos;
        marked += is_marked ? 1 : 0;
        EXPECT_EQ(credentials::holds_credentials(tree), is_marked);
        properties const visible = credentials::without_secrets(tree);
        EXPECT_EQ(credentials::without_secrets(visible), visible);
        for (std::string const& form : {visible.to_string(), written(visible, configuration::format_xml),
                                        written(visible, configuration::format_binary)})
            EXPECT_THAT(form, testing::AllOf(Not(HasSubstr("g3heim")), Not(HasSubstr(std::string(marker_in_base64)))));
        kxcore::visit_leaves(tree, [&](std::string_view path, property_handle const& leaf) {
            EXPECT_EQ(*credentials::without_secrets(path, leaf), *visible.get_referenced_property(path)) << path;
        });
    }
    EXPECT_GT(marked, 300);
}

// A walk from leaf to leaf would not end before the sun does.
TEST(holds_credentials, looks_once_at_what_is_shared) {
    for (bool const secret : {false, true}) {
        property_handle doubled = a_string(secret ? "ftp://anna:g3heim@host/" : "ftp://host/");
        for (int level = 0; level < 120; ++level)
            doubled = a_tree_handle({{"a", doubled}, {"url", doubled}});
        EXPECT_EQ(credentials::holds_credentials(a_tree({{"x", doubled}})), secret);
    }
    // The same part is fine in one place and secret in another.
    auto const part = a_tree_handle({{"word", a_string("x")}, {"list", a_list({a_string("y")})}});
    EXPECT_FALSE(credentials::holds_credentials(a_tree({{"a", a_tree_handle({{"b", part}})}})));
    EXPECT_TRUE(credentials::holds_credentials(a_tree({{"a", a_tree_handle({{"b", part}, {"password", part}})}})));
}

TEST(wrapped_specials, hold_nothing_readable_in_any_form) {
    own_key_file const key;
    properties const tree = a_tree({{"url", property_special::create_wrapped_urlupp("ftp://anna:g3heim@host/dir")},
                                    {"password", property_special::create_wrapped_encrypted("g3heim")}});
    std::vector<std::string> forms = {tree.to_string(), tree.describe(), tree.get_property("password")->to_string()};
    for (configuration::format const format : both_formats)
        forms.push_back(written(tree, format));
    for (std::string const& form : forms)
        EXPECT_THAT(form, testing::AllOf(Not(HasSubstr("anna")), Not(HasSubstr("g3heim"))));
    auto const* const url = kxcore::property_cast<property_special>(tree.find("url"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->type(), property_special::e_type::wrapped_urlupp);
    EXPECT_EQ(static_cast<int>(url->sub_type()), 9);
    EXPECT_EQ(url->value_kind(), kxcore::property_kind::string);
    EXPECT_EQ(credentials::readable_url(url->value()), "ftp://host/dir");
}

} // namespace
