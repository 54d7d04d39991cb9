#include <kxcore/credentials.h>

#include "document_samples.h"
#include "key_file_setting.h"

#include <kxbase/errors.h>
#include <kxcore/property_walk.h>

#include <gmock/gmock.h>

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

TEST(content_to_hide, is_what_is_wrapped_and_more) {
    std::string const secret = "ftp://anna:g3heim@host/";
    struct {
        std::string path;
        property_handle value;
        e_content expected;
    } const cases[] = {
        {"configuration{source-url}", a_string(secret), e_content::url},
        {"configuration{password}{x}", a_string("g3heim"), e_content::text},
        {"source-url", a_string(secret), e_content::url},
        {"a{source-urls}[0]", a_string(secret), e_content::url},
        {"name", a_string("ftp://anna@host/"), e_content::url},
        {"name", a_string("ftp://host/"), e_content::none},
        {"password", a_string(secret), e_content::text},
        {"old-passwords[1][2]", a_string("g3heim"), e_content::text},
        {"a{url}{password}", a_string("g3heim"), e_content::text},
        {"passwords{count}", a_string("3"), e_content::none},
        {"password", a_bool(true), e_content::none},
        {"url", property_special::create_deferred(kxcore::property_kind::string), e_content::none},
    };
    for (auto const& [path, value, expected] : cases)
        EXPECT_EQ(credentials::content_to_hide(path, *value), expected) << path;
}

TEST(holds_credentials, finds_them_wherever_they_are) {
    own_key_file const key;
    property_handle const secret = a_string("ftp://anna:g3heim@host/");
    EXPECT_FALSE(credentials::holds_credentials(properties()));
    EXPECT_FALSE(credentials::holds_credentials(a_tree({{"a", nested(a_tree({{"url", a_string("ftp://host/")}}))}})));
    EXPECT_FALSE(credentials::holds_credentials(a_tree({{"a", nested(a_tree({{"password", a_bool(true)}}))}})));
    properties const cases[] = {
        a_tree({{"a", nested(a_tree({{"url", secret}}))}}),
        a_tree({{"url", secret}}),
        a_tree({{"urls", a_list({a_string("x"), secret})}}),
        a_tree({{"password", a_string("g3heim")}}),
        a_tree({{"smtp-password", a_list({a_string("g3heim")})}}),
        a_tree({{"a", a_list({nested(a_tree({{"password", a_string("g3heim")}}))})}}),
        a_tree({{"any", property_special::create_wrapped_encrypted("g3heim")}}),
        a_tree({{"any", a_list({property_special::create_wrapped_urlupp("ftp://a:b@c/")})}}),
    };
    for (properties const& tree : cases)
        EXPECT_TRUE(credentials::holds_credentials(tree)) << tree.describe();
}

property_handle a_tree_handle(std::initializer_list<std::pair<std::string_view, property_handle>> members) {
    return nested(a_tree(members));
}

TEST(holds_credentials, judges_as_the_path_of_the_leaf_says) {
    auto const word = a_string("word");
    auto const file = a_string("file:/a");
    struct {
        properties tree;
        bool expected;
    } const cases[] = {
        {a_tree({{"password", a_tree_handle({{"of", word}})}}), false}, // the first key stands without braces
        {a_tree({{"a", a_tree_handle({{"password", a_tree_handle({{"of", word}})}})}}), true},
        {a_tree({{"a", a_tree_handle({{"my-password", a_list({a_list({word})})}})}}), true},
        {a_tree({{"a", a_tree_handle({{"passwords", a_tree_handle({{"of", word}})}})}}), false},
        {a_tree({{"a", a_tree_handle({{"passwords", a_list({word})}})}}), true},
        {a_tree({{"a", a_tree_handle({{"url", a_tree_handle({{"password", file}})}})}}), true},
        {a_tree({{"a", a_tree_handle({{"url", a_tree_handle({{"x", file}})}})}}), false},
        {a_tree({{"a", a_tree_handle({{"password", a_tree_handle({{"url", file}})}})}}), false},
    };
    for (auto const& [tree, expected] : cases) {
        EXPECT_EQ(credentials::holds_credentials(tree), expected) << tree.describe();
        bool by_path = false;
        kxcore::visit_leaves(tree, [&](std::string_view path, property_handle const& value) {
            by_path = by_path || credentials::content_to_hide(path, *value) != credentials::e_content::none;
        });
        EXPECT_EQ(by_path, expected) << tree.describe();
    }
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
