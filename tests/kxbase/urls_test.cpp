#include <kxbase/urls.h>

#include <kxbase/errors.h>
#include <kxbase/paths.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <utility>

using namespace kxbase;

TEST(url_parts, are_split_leniently) {
    struct split_case {
        std::string_view url, scheme, user, password, host, path, query, fragment;
    };
    for (auto const& c : {
             split_case{"http://user:pw@host:80/a/b?q=1#frag", "http", "user", "pw", "host", "/a/b", "q=1", "frag"},
             {"file:/a/b", "file", "", "", "", "/a/b", "", ""},
             {"file:///a", "file", "", "", "", "/a", "", ""},
             {"file://server/share/x", "file", "", "", "server", "/share/x", "", ""},
             {"ftp://u@h", "ftp", "u", "", "h", "", "", ""},
             {"ftp://u:@h/", "ftp", "u", "", "h", "/", "", ""},
             {"ftp://:p@h/", "ftp", "", "p", "h", "/", "", ""},
             {"ftp://u:p:q@h/", "ftp", "u", "p:q", "h", "/", "", ""},
             {"ftp://u:p@ss@h/", "ftp", "u", "p@ss", "h", "/", "", ""},
             {"smb://[::1]:445/s", "smb", "", "", "[::1]", "/s", "", ""},
             {"smb://[::1]/s", "smb", "", "", "[::1]", "/s", "", ""},
             {"smb://::1/s", "smb", "", "", "::1", "/s", "", ""},
             {"http://h?q/x#f?#", "http", "", "", "h", "", "q/x", "f?#"},
             {"http://h#f", "http", "", "", "h", "", "", "f"},
             {"kxrc:/#!x", "kxrc", "", "", "", "/", "", "!x"},
             {"kxvar:/?url.path_name#workflow.spawn-value", "kxvar", "", "", "", "/", "url.path_name",
              "workflow.spawn-value"},
             {"mailto:a@b", "mailto", "", "", "", "a@b", "", ""},
             // never rejected for a blank, a '$' or a '>'
             {"file:/my clips/$A$>b?x y#z w", "file", "", "", "", "/my clips/$A$>b", "x y", "z w"},
             {"file://$TMPPATH$/x", "file", "", "", "$TMPPATH$", "/x", "", ""},
             {"workflow:id>wtid:task/x/1.0#1", "workflow", "", "", "", "id>wtid:task/x/1.0", "", "1"},
             // schemes as they are written
             {"FILE:/a", "FILE", "", "", "", "/a", "", ""},
             {"file+iseq:/a", "file+iseq", "", "", "", "/a", "", ""},
             {"my_scheme:/x", "my_scheme", "", "", "", "/x", "", ""},
             {"+iseq:/x", "+iseq", "", "", "", "/x", "", ""},
             {"7z:", "7z", "", "", "", "", "", ""},
         }) {
        EXPECT_EQ(url_scheme(c.url), c.scheme) << c.url;
        EXPECT_EQ(uri_scheme(c.url), c.scheme) << c.url;
        EXPECT_EQ(url_user(c.url, false), c.user) << c.url;
        EXPECT_EQ(url_password(c.url, false), c.password) << c.url;
        EXPECT_EQ(url_host(c.url, false), c.host) << c.url;
        EXPECT_EQ(url_path(c.url, false), c.path) << c.url;
        EXPECT_EQ(url_query(c.url, false), c.query) << c.url;
        EXPECT_EQ(url_fragment(c.url, false), c.fragment) << c.url;
    }
}

TEST(paths_that_are_no_urls, are_neither_split_nor_decoded_nor_encoded) {
    for (std::string_view const path :
         {"", "/a b/c#1?.mov", "a%20b", "C:\\a\\b#", "c:/a%41", "\\\\server\\share", "//user:pw@host/x", ":/x", "?q",
          "$source.name$: x", "Episode 1: Pilot.mov", "a/b:c", "dir\\x:y", "#f"}) {
        EXPECT_EQ(url_scheme(path), "") << path;
        EXPECT_EQ(url_path(path, true), path);
        EXPECT_EQ(url_path(path, false), path);
        EXPECT_EQ(url_query(path, true), "") << path;
        EXPECT_EQ(url_fragment(path, true), "") << path;
        EXPECT_EQ(url_user(path, true), "") << path;
        EXPECT_EQ(url_password(path, true), "") << path;
        EXPECT_EQ(url_host(path, true), "") << path;
        EXPECT_EQ(url_set_query(path, "q", true), path);
        EXPECT_EQ(url_set_fragment(path, "f", true), path);
        EXPECT_EQ(url_set_host(path, "h"), path);
        EXPECT_EQ(url_new_path(path, "new % path?", true), "new % path?");
        EXPECT_EQ(url_set_scheme(path, ""), path);
    }
}

TEST(split_scheme, splits_at_the_first_separator) {
    using pair = std::pair<std::string, std::string>;
    EXPECT_EQ(split_scheme("file+iseq", '+'), pair("file", "iseq"));
    EXPECT_EQ(split_scheme("file+a+b", '+'), pair("file", "a+b"));
    EXPECT_EQ(split_scheme("file", '+'), pair("file", ""));
    EXPECT_EQ(split_scheme("+iseq", '+'), pair("", "iseq"));
    EXPECT_EQ(split_scheme("", '+'), pair("", ""));
}

TEST(url_path, is_decoded_without_loss) {
    struct decode_case {
        std::string_view raw, decoded;
    };
    using namespace std::string_view_literals;
    for (auto const& [raw, decoded] : {
             decode_case{"/a%20b", "/a b"},
             {"/%24TMPPATH%24/x", "/$TMPPATH$/x"},
             {"/Gr%C3%BC%c3%9fe", "/Gr\xc3\xbc\xc3\x9f"
                                  "e"},
             {"/100%25", "/100%"},
             {"/%3F%23%5C", "/?#\\"},
             {"/a%00b", "/a\0b"sv},
             // a slash, or the text of one, stays encoded
             {"/a%2Fb%2fc", "/a%2Fb%2fc"},
             {"/a%252Fb", "/a%252Fb"},
             {"/a%252f", "/a%252f"},
             {"/a%25252F", "/a%25252F"},
             {"/%25%32F", "/%252F"},
             {"/%25%32%46", "/%252F"},
             {"/%2%46", "/%252F"},
             // nothing else does
             {"/%25%2F", "/%%2F"},
             {"/%2541", "/%41"},
             {"/%2525", "/%25"},
             {"/%252", "/%2"},
             // a malformed '%' stands for itself
             {"/50%", "/50%"},
             {"/%zz%4", "/%zz%4"},
         })
        EXPECT_EQ(url_path("file:" + std::string(raw), true), decoded) << raw;
}

TEST(url_new_path, encodes_what_a_path_can_not_hold) {
    struct encode_case {
        std::string_view text, encoded;
    };
    using namespace std::string_view_literals;
    for (auto const& [text, encoded] : {
             encode_case{"/a b", "/a%20b"},
             {"/$TMPPATH$/x", "/$TMPPATH$/x"},
             {"/a-._~!$&'()*+,;=:@b", "/a-._~!$&'()*+,;=:@b"},
             {"/\"<>[]\\^`{|}", "/%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
             {"/?#", "/%3F%23"},
             {"/Gr\xc3\xbc", "/Gr%C3%BC"},
             {"/\n\0\x7f"sv, "/%0A%00%7F"},
             {"/100%", "/100%25"},
             {"/%41", "/%2541"},
             {"/%2F%2f", "/%2F%2f"},
             {"/%252F%25252f", "/%252F%25252f"},
             {"/%25", "/%2525"},
             {"/%252", "/%25252"},
         })
        EXPECT_EQ(url_new_path("file:", text, true), "file:" + std::string(encoded)) << text;
    EXPECT_EQ(url_new_path("file:/old", "/as%20it is", false), "file:/as%20it is");
}

TEST(url_new_path, keeps_everything_else) {
    EXPECT_EQ(url_new_path("http://u:p@h:8/old?q#f", "/new", true), "http://u:p@h:8/new?q#f");
    EXPECT_EQ(url_new_path("kxrc:/old#!x", "/new", true), "kxrc:/new#!x");
    EXPECT_EQ(url_new_path("file:", "/a", true), "file:/a");
    EXPECT_EQ(url_new_path("file:/a", "", true), "file:");
    EXPECT_EQ(url_new_path("file:/a?#", "/b", true), "file:/b?#");
}

TEST(url_new_path, never_makes_an_authority_of_a_path) {
    EXPECT_EQ(url_new_path("file:/a", "//evil/b", true), "file:/evil/b");
    EXPECT_EQ(url_new_path("file:/a", "////evil", false), "file:/evil");
    EXPECT_EQ(url_new_path("file:/a", "//", true), "file:/");
    EXPECT_EQ(url_new_path("file://h/a", "//b", true), "file://h//b");
    EXPECT_EQ(url_new_path("file:///a", "//b", true), "file:////b");
    EXPECT_EQ(url_new_path("http://host/a", ".evil.org", true), "http://host/.evil.org");
    EXPECT_EQ(url_new_path("http://host/a", "", true), "http://host");
}

TEST(url_query, keeps_its_delimiters_and_well_formed_escapes) {
    EXPECT_EQ(url_set_query("file:/a", "first=1&name=a b", true), "file:/a?first=1&name=a%20b");
    EXPECT_EQ(url_set_query("file:/a?old#f", "x=%26%41", true), "file:/a?x=%26%41#f");
    EXPECT_EQ(url_set_query("file:/a", "50%#[/?", true), "file:/a?50%25%23%5B/?");
    EXPECT_EQ(url_set_query("file:/a", "a b", false), "file:/a?a b");
    EXPECT_EQ(url_set_query("file:/a?old#f", "", true), "file:/a#f");
    EXPECT_EQ(url_set_query("file:/a?", "", true), "file:/a");

    EXPECT_EQ(url_query("file:/a?x=a%20b&y=%26%3D%2B%2b", true), "x=a b&y=%26%3D%2B%2b");
    EXPECT_EQ(url_query("file:/a?100%25", true), "100%");
    EXPECT_EQ(url_query("file:/a?%2541", true), "%2541");
    EXPECT_EQ(url_query("file:/a?%25%34%31", true), "%2541");
    EXPECT_EQ(url_query("file:/a?%25%26%254", true), "%%26%4");
}

TEST(url_fragment, replaces_any_fragment_there_was) {
    EXPECT_EQ(url_set_fragment("file:/a#old#er", "node 1,B", true), "file:/a#node%201,B");
    EXPECT_EQ(url_new_fragment("ftp://h/$X$?q", "f", true), "ftp://h/$X$?q#f");
    EXPECT_EQ(url_set_fragment("file:/a", "!x", true), "file:/a#!x");
    EXPECT_EQ(url_set_fragment("file:/a", "50%2F#", true), "file:/a#50%252F%23");
    EXPECT_EQ(url_set_fragment("file:/a", "as it is", false), "file:/a#as it is");
    EXPECT_EQ(url_set_fragment("file:/a#old", "", true), "file:/a");
    EXPECT_EQ(url_new_fragment("file:/a#", "", false), "file:/a");
    EXPECT_EQ(url_fragment("file:/a#50%252F%23%26", true), "50%2F#&");
}

TEST(url_set_scheme, replaces_the_scheme_alone) {
    EXPECT_EQ(url_set_scheme("file://h/a?q#f", "kxrc"), "kxrc://h/a?q#f");
    EXPECT_EQ(url_set_scheme("file:/a%20b", "file+iseq"), "file+iseq:/a%20b");
    EXPECT_EQ(url_set_scheme("file:/a", ""), "/a");
    for (char const* const scheme : {"a b", "a:", "c", "\xc3\xbc", "a/b"}) {
        try {
            static_cast<void>(url_set_scheme("file:/a", scheme));
            ADD_FAILURE() << scheme;
        } catch (es::arg const& error) {
            EXPECT_EQ(error.message(), "'" + std::string(scheme) + "' is no URL scheme");
        }
    }
}

TEST(url_set_scheme, makes_a_url_of_a_path) {
    EXPECT_EQ(url_set_scheme("/a b#c", "file"), "file:/a%20b%23c");
    EXPECT_EQ(url_set_scheme("/a.0001.dpx", "+iseq"), "+iseq:/a.0001.dpx");
    EXPECT_EQ(url_set_scheme("C:\\a", "file"), "file:/C:/a");
    EXPECT_EQ(url_set_scheme("a", "x+y"), "x+y:a");
    EXPECT_EQ(url_set_scheme("", "file"), "file:");
}

TEST(url_set_host, replaces_the_host_or_takes_the_authority_away) {
    EXPECT_EQ(url_set_host("kxrc://u:p@h:80/a#f", ""), "kxrc:/a#f");
    EXPECT_EQ(url_set_host("kxrc:/a#f", ""), "kxrc:/a#f");
    EXPECT_EQ(url_set_host("file:///a", ""), "file:/a");
    EXPECT_EQ(url_set_host("file://h//a", ""), "file:/a") << "what was a path becomes no authority";
    EXPECT_EQ(url_set_host("http://u:p@old:80/a", "new"), "http://u:p@new:80/a");
    EXPECT_EQ(url_set_host("file:/a", "h"), "file://h/a");
    EXPECT_EQ(url_set_host("file:a", "h"), "file://h/a");
    EXPECT_EQ(url_set_host("http://old:80/a", "[::1]"), "http://[::1]:80/a");
    EXPECT_EQ(url_set_host("http://old/a", "a/b@c:d e$", true), "http://a%2Fb%40c%3Ad%20e$/a");
    EXPECT_EQ(url_set_host("http://old/a", "a%20b", false), "http://a%20b/a");
    EXPECT_EQ(url_host("http://a%20b%40/", true), "a b@");
}

TEST(url_user, and_password_are_decoded_wholly) {
    EXPECT_EQ(url_user("ftp://a%40b%2F:p%3Aw%25@h/", true), "a@b/");
    EXPECT_EQ(url_password("ftp://a%40b:p%3Aw%2F%25%@h/", true), "p:w/%%");
    EXPECT_EQ(url_user("ftp://a%40b:pw@h/", false), "a%40b");
    EXPECT_EQ(url_password("ftp://a:p%3Aw@h/", false), "p%3Aw");
}

TEST(url_protected_output, hides_the_password) {
    struct output_case {
        std::string_view url, expected;
    };
    for (auto const& [url, expected] : {
             output_case{"ftp://user:secret@host:21/a?q#f", "ftp://user:***@host:21/a?q#f"},
             {"ftp://user:@host/", "ftp://user:***@host/"},
             {"ftp://:secret@host/", "ftp://:***@host/"},
             {"ftp://user:sec:r@et@host/", "ftp://user:***@host/"},
             {"ftp://user@host/", "ftp://user@host/"},
             {"ftp://host:21/a", "ftp://host:21/a"},
             {"ftp://host/a:b@c", "ftp://host/a:b@c"},
             {"file:/a:b@c", "file:/a:b@c"},
             {"/a/b:c@d", "/a/b:c@d"},
             {"", ""},
             // a password typed with characters that end an authority
             {"ftp://user:sec/ret@host/a", "ftp://user:***@host/a"},
             {"ftp://user:sec?ret@host/a", "ftp://user:***@host/a"},
             {"ftp://user:12#ret@host/a", "ftp://user:***@host/a"},
             {"ftp://user:s@cr/et@host/a", "ftp://user:***@host/a"},
             {"http://host:80/@a/b", "http://host:***@a/b"}, // could be one; better to hide too much
             // no scheme, or one that is none
             {"//user:secret@host/a", "//user:***@host/a"},
             {"f t p://user:secret@host/a", "f t p://user:***@host/a"},
         })
        EXPECT_EQ(url_protected_output(url), expected) << url;
}

TEST(url_protected_output, hides_the_secrets_of_query_and_fragment) {
    struct output_case {
        std::string_view url, expected;
    };
    for (auto const& [url, expected] : {
             output_case{"http://host/a?password=x", "http://host/a?password=***"},
             {"http://host/a?q=1&TOKEN=x&r=2#f", "http://host/a?q=1&TOKEN=***&r=2#f"},
             {"http://host/a?q=1;pwd=x;y&r=2", "http://host/a?q=1;pwd=***&r=2"},
             {"http://host/#access_token=x", "http://host/#access_token=***"},
             {"http://host/a?p%61ssword=x", "http://host/a?p%61ssword=***"},
             {"http://host/a?to=http://b/?token=x", "http://host/a?to=http://b/?token=***"},
             {"http://host/a?token=a b", "http://host/a?token=***"},
             {"http://u:p@host/a?key=x?y=z", "http://u:***@host/a?key=***"},
             {"file:/a?sig=x", "file:/a?sig=***"},
             {"http://host/a?token=", "http://host/a?token="},
             {"http://host/a?token=&b=1", "http://host/a?token=&b=1"},
             {"http://host/a?token", "http://host/a?token"},
             {"http://host/token=1?a=2", "http://host/token=1?a=2"},
             {"http://host/a?author=x&q=password", "http://host/a?author=x&q=password"},
             {"/a?token=x", "/a?token=x"}, // a path
             {"kxrc:/media/#desk", "kxrc:/media/#desk"},
         })
        EXPECT_EQ(url_protected_output(url), expected) << url;
}

TEST(without_url_secrets, hides_them_in_any_text) {
    struct text_case {
        std::string_view text, expected;
    };
    for (auto const& [text, expected] : {
             text_case{"", ""},
             {"nothing // to ? hide", "nothing // to ? hide"},
             {"ftp://ann:sesame@host/", "ftp://ann:***@host/"},
             {"ftp://ann:ses ame@host/", "ftp://ann:***@host/"},
             {"ftp://ann@host/", "ftp://ann@host/"},
             {"see http://me:pw@host/y for more", "see http://me:***@host/y for more"},
             {"curl \"http://h/?token=x\" <http://a:b@c> it's", "curl \"http://h/?token=***\" <http://a:***@c> it's"},
             {"two: http://h/ and http://a:b@c/ and\nftp://d:e@f/?pw=g",
              "two: http://h/ and http://a:***@c/ and\nftp://d:***@f/?pw=***"},
             {"http://h/?u=ftp://me:pw@g/&v=1", "http://h/?u=ftp://me:***@g/&v=1"},
             {"is it so? token=5, or a:b@c", "is it so? token=5, or a:b@c"},
             {"a: is it so? token=5", "a: is it so? token=5"}, // a drive letter is no scheme
             {"http://h/a:b@c", "http://h/a:b@c"},
             {"mailto:ann@host", "mailto:ann@host"},
             // a sentence, though it begins as a URL could
             {"Note: see http://host:80/a and write to ann@host", "Note: see http://host:80/a and write to ann@host"},
             {"Note: see http://b:c@d/ and http://e:f@g", "Note: see http://b:***@d/ and http://e:***@g"},
             {"file:/a b/?token=x", "file:/a b/?token=***"},
             {"xy:z?u=//a:b@c", "xy:z?u=//a:***@c"},
             {"\xff http://a:\xff@b", "\xff http://a:***@b"},
         })
        EXPECT_EQ(without_url_secrets(text), expected) << text;
}

// What took time in proportion to the square of these would not end in time.
TEST(without_url_secrets, is_quick_on_long_texts) {
    struct long_case {
        std::string_view part, shown;
    };
    for (auto const& [part, shown] :
         {long_case{"?a=", "?a="}, {"=&;#", "=&;#"}, {"//", "//"}, {" http://h/", " http://h/"}}) {
        std::string text = "http://h";
        std::string expected = text;
        while (text.size() < 1'000'000) {
            text += part;
            expected += shown;
        }
        EXPECT_TRUE(without_url_secrets(text) == expected) << part;
        EXPECT_TRUE(url_protected_output(text) == expected) << part;
    }
    for (std::string_view const part : {"://", "a:b@", "//:", " ://a:b", "?token", "?token=x"}) {
        std::string text = "http://h";
        while (text.size() < 1'000'000)
            text += part;
        text += "?pw=g3heim";
        EXPECT_EQ(without_url_secrets(text).find("g3heim"), std::string::npos) << part;
        EXPECT_EQ(url_protected_output(text).find("g3heim"), std::string::npos) << part;
    }
}

TEST(url_protected_output, looks_at_every_url_in_a_text) {
    struct shown_case {
        std::string_view text, shown;
    };
    for (auto const& [text, shown] :
         {shown_case{"see http://h/ or ftp://me:g3heim@host/ now", "see http://h/ or ftp://me:***@host/ now"},
          {"http://h/?u=ftp://me:g3heim@g/", "http://h/?u=ftp://me:***@g/"},
          {"(1) ftp://me:g3heim@host/ now", "(1) ftp://me:***@host/ now"},
          {" ftp://ann:g3 heim@host/", " ftp://ann:***@host/"},
          {"http://h/?key[0]=g3heim&pwd[]=g3heim&n[0]=1", "http://h/?key[0]=***&pwd[]=***&n[0]=1"}}) {
        EXPECT_EQ(url_protected_output(text), shown);
        EXPECT_EQ(without_url_secrets(text), shown);
    }
    EXPECT_EQ(without_url_secrets("http://h:80/\nof a@b"), "http://h:80/\nof a@b") << "a script";
}

TEST(url_create_from_url_or_path, keeps_urls_and_the_empty_text) {
    for (char const* const url : {"", "http://h/a b", "file:rel", "kxrc:/#!x", "FILE:/x", "wtid:task/x/1.0#1"}) {
        EXPECT_EQ(url_create_from_url_or_path(url, ""), url);
        EXPECT_EQ(url_create_from_url_or_path(url, "/base"), url);
    }
}

TEST(url_create_from_url_or_path, makes_file_urls_of_absolute_paths) {
    struct create_case {
        std::string_view path, expected;
    };
    for (auto const& [path, expected] : {
             create_case{"/a/b.mov", "file:/a/b.mov"},
             {"/a b/#1?.mov", "file:/a%20b/%231%3F.mov"},
             {"/100%/%2F", "file:/100%25/%2F"},
             {"/in/", "file:/in/"},
             {"/a/../b", "file:/a/../b"},
             {"///a", "file:/a"},
             {"/", "file:/"},
             {"/names\\with\\backslashes", "file:/names%5Cwith%5Cbackslashes"},
             {"C:\\clips\\a b.mov", "file:/C:/clips/a%20b.mov"},
             {"c:/clips\\a.mov", "file:/c:/clips/a.mov"},
             {"\\\\server\\share\\x y", "file://server/share/x%20y"},
             {"//server/share/x", "file://server/share/x"},
             {"\\\\ser ver", "file://ser%20ver"},
             {"\\clips\\a", "file:/clips/a"},
             {"$TMPPATH$/x y", "file:$TMPPATH$/x%20y"},
             {"$TMPPATH$\\x", "file:$TMPPATH$/x"},
             {"$source.name$: x", "file:$source.name$:%20x"},
         }) {
        EXPECT_EQ(url_create_from_url_or_path(path, ""), expected) << path;
        EXPECT_EQ(url_create_from_url_or_path(path, "/base"), expected) << path;
    }
}

TEST(url_create_from_url_or_path, makes_relative_paths_absolute) {
    struct relative_case {
        std::string_view path, base, expected;
    };
    for (auto const& [path, base, expected] : {
             relative_case{"a b.mov", "/base", "file:/base/a%20b.mov"},
             {"a.mov", "/base/", "file:/base/a.mov"},
             {"./a/../b.mov", "/base/x", "file:/base/x/b.mov"},
             {"../a.mov", "/base/x", "file:/base/a.mov"},
             {"../../../a.mov", "/base", "file:/a.mov"},
             {"sub/", "/base", "file:/base/sub/"},
             {".", "/base", "file:/base"},
             {"dir\\a.mov", "/base", "file:/base/dir/a.mov"},
             {"dir/a\\b.mov", "/base", "file:/base/dir/a%5Cb.mov"},
             {"Episode 1: Pilot.mov", "/base", "file:/base/Episode%201:%20Pilot.mov"},
             {"a", "C:\\base", "file:/C:/base/a"},
             {"a", "\\\\server\\share", "file://server/share/a"},
             {"a", "$TMPPATH$", "file:$TMPPATH$/a"},
             {"a", "file:/b%2Fc%20d?q#f", "file:/b%2Fc%20d/a"},
             {"../a", "ftp://u:p@h/x/y", "ftp://u:p@h/x/a"},
             {"a", "ftp://h", "ftp://h/a"},
         })
        EXPECT_EQ(url_create_from_url_or_path(path, base), expected) << path << ' ' << base;

    std::string const current = std::filesystem::current_path().string();
    EXPECT_EQ(url_path(url_create_from_url_or_path("a.mov", ""), true), path_appended(current, "a.mov", '/'));
    EXPECT_EQ(url_path(url_create_from_url_or_path("a.mov", "sub"), true), path_appended(current, "sub/a.mov", '/'));
}

TEST(url_path_elements, are_taken_from_the_path) {
    struct element_case {
        std::string_view url, directory, file, name, suffix;
    };
    for (auto const& c : {
             element_case{"file:/watch/in/", "/watch/in", "", "", ""},
             {"file:/watch/in", "/watch", "in", "in", ""},
             {"file:/watch/in//", "/watch/in", "", "", ""},
             {"file:/watch//in", "/watch", "in", "in", ""},
             {"http://h/a/b.c.mov?x/y.z#f/g", "/a", "b.c.mov", "b.c", "mov"},
             {"file:/x", "", "x", "x", ""},
             {"file:/", "", "", "", ""},
             {"file:", "", "", "", ""},
             {"file:x.y", "", "x.y", "x", "y"},
             {"ftp://h", "", "", "", ""},
             {"file:/my%20clips/a%2Fb%2Emov%20", "/my clips", "a%2Fb.mov ", "a%2Fb", "mov "},
             {"file:/a/.profile", "/a", ".profile", ".profile", ""},
             {"file:/a/..x", "/a", "..x", "..x", ""},
             {"file:/a/..", "/a", "..", "..", ""},
             {"file:/a/b.", "/a", "b.", "b.", ""},
             {"file:/a/.x.y", "/a", ".x.y", ".x", "y"},
             {"file:/a/b\\c.d", "/a", "b\\c.d", "b\\c", "d"},
             {"file:/presets/My%20Preset.setting", "/presets", "My Preset.setting", "My Preset", "setting"},
             // paths: '#', '?' and '%' are their own, '\' counts with a drive letter or a server
             {"/a/b%20#c?.mov", "/a", "b%20#c?.mov", "b%20#c?", "mov"},
             {"C:\\out\\final.mov", "C:\\out", "final.mov", "final", "mov"},
             {"C:\\out/sub\\", "C:\\out/sub", "", "", ""},
             {"\\\\server\\share\\x", "\\\\server\\share", "x", "x", ""},
             {"out\\final", "", "out\\final", "out\\final", ""},
             {"", "", "", "", ""},
         }) {
        EXPECT_EQ(url_path_directory(c.url, true), c.directory) << c.url;
        EXPECT_EQ(url_path_file(c.url, true), c.file) << c.url;
        EXPECT_EQ(url_path_back(c.url), c.file) << c.url;
        EXPECT_EQ(url_path_name(c.url), c.name) << c.url;
        EXPECT_EQ(url_path_suffix(c.url), c.suffix) << c.url;
    }
}

TEST(url_path_elements, come_undecoded_on_demand) {
    constexpr std::string_view url = "file:/a%20b/c%20d.m%6Fv";
    EXPECT_EQ(url_path_directory(url, false), "/a%20b");
    EXPECT_EQ(url_path_file(url, false), "c%20d.m%6Fv");
    EXPECT_EQ(url_path_back(url, false), "c%20d.m%6Fv");
    EXPECT_EQ(url_path_name(url, false), "c%20d");
    EXPECT_EQ(url_path_suffix(url, false), "m%6Fv");
    EXPECT_EQ(url_path_suffix("file:/a%2Esetting", false), "") << "a suffix is looked for in what was asked for";
}

TEST(url_path_directory, and_its_last_element_name_a_watched_folder) {
    EXPECT_EQ(path_back(url_path_directory("file:/watch/in/", true), '/'), "in");
    EXPECT_EQ(path_back(url_path_directory("file:/watch/in", true), '/'), "watch");
    EXPECT_EQ(path_back(url_path_directory("file:/", true), '/'), "");
}

TEST(url_path_popped_back, takes_the_last_element_away) {
    struct popped_case {
        std::string_view url, expected;
    };
    for (auto const& [url, expected] : {
             popped_case{"file:/a/b/", "file:/a/b"},
             {"file:/a/b", "file:/a"},
             {"file:/a/b//", "file:/a/b"},
             {"file:/a?q#f", "file:/?q#f"},
             {"file:/", "file:"},
             {"file:a", "file:"},
             {"http://h/a", "http://h/"},
             {"http://h/", "http://h"},
             {"/out/final/", "/out/final"},
             {"/out", "/"},
             {"/", ""},
             {"out", ""},
             {"C:\\out/dir\\", "C:\\out/dir"},
             {"C:\\out/dir", "C:\\out"},
             {"\\\\server\\share\\", "\\\\server\\share"},
             {"", ""},
         })
        EXPECT_EQ(url_path_popped_back(url), expected) << url;
}

TEST(url_path_popped_back, names_a_folder_with_a_trailing_separator) {
    for (char const* const folder : {"/out/final/", "file:/out/final/", "C:\\out\\final\\", "\\\\s\\out\\final\\"}) {
        EXPECT_EQ(url_path_back(folder), "");
        EXPECT_EQ(url_path_back(url_path_popped_back(folder)), "final");
    }
}

TEST(url_path_set_file, replaces_the_file_and_keeps_query_and_fragment) {
    struct file_case {
        std::string_view url, file, expected;
    };
    for (auto const& [url, file, expected] : {
             file_case{"kxrc:/a/b.mov?q#f", "", "kxrc:/a/?q#f"},
             {"kxrc:/a/b.mov", "c d", "kxrc:/a/c%20d"},
             {"kxrc:/a/", "c", "kxrc:/a/c"},
             {"kxrc:b", "c", "kxrc:c"},
             {"kxrc:b", "", "kxrc:"},
             {"http://h", "c", "http://h/c"},
             {"http://h", "", "http://h"},
             {"file:/a/b", "c/d%2Fe?", "file:/a/c%2Fd%2Fe%3F"},
             {"/a/b", "c d", "/a/c d"},
             {"C:\\a\\b", "c", "C:\\a\\c"},
             {"b", "", ""},
         }) {
        EXPECT_EQ(url_path_set_file(url, file), expected) << url;
        EXPECT_EQ(url_path_new_file(url, file, true), expected) << url;
    }
    EXPECT_EQ(url_path_set_file("file:/a/b", "c%20d", false), "file:/a/c%20d");
    EXPECT_EQ(url_path_new_file("file:/b", "/evil", false), "file:/evil");
}
