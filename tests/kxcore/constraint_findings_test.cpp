#include "constraint_findings.h"

#include "support/constraint_values.h"

#include <kxcore/constraint_db.h>
#include <kxcore/constraint_enum.h>
#include <kxcore/constraint_list.h>
#include <kxcore/constraint_one_of.h>
#include <kxcore/constraint_values.h>

namespace kxcore::constraint_tests {
namespace {

using database = kxbase::ptr_refcount<constraint_db>;

struct entry {
    std::string_view name;
    rule by;
    bool required = false;
};

database db(std::initializer_list<entry> entries, bool closed = true) {
    auto made = kxbase::make_refcount<constraint_db>(closed);
    for (entry const& each : entries)
        made->add_constraint(each.name, each.by, each.required);
    return made;
}

database example() {
    auto const configuration = db({{"priority", make<constraint_int>(0, 10)},
                                   {"source-url", make<constraint_string>(1U), true},
                                   {"password", make<constraint_string>(8U)},
                                   {"mode", make<constraint_enum>("all|first|last")}});
    return db({{"name", make<constraint_string>(), true},
               {"configuration", configuration},
               {"rules", make<constraint_list>(configuration, 0, 2)}});
}

std::vector<std::string> lines(constraint_db const& by, value const& of, unsigned int flags = 30) {
    std::vector<std::string> all;
    for (finding const& each : by.findings(static_cast<properties const&>(*of), flags))
        all.push_back(each.to_string());
    return all;
}

std::string only(constraint_db const& by, value const& of, unsigned int flags = 30) {
    auto const all = lines(by, of, flags);
    EXPECT_EQ(all.size(), 1U);
    return all.empty() ? std::string() : all.front();
}

std::string invalid(constraint_db const& by, value const& of) {
    std::string text;
    by.get_invalid_reason(static_cast<properties const&>(*of), text, 30);
    return text;
}

std::string unsatisfied(constraint_db const& by, value const& of) {
    std::string text;
    by.get_constraints_not_satisfied_reason(static_cast<properties const&>(*of), text, 30);
    return text;
}

TEST(findings, are_none_for_a_tree_that_fits) {
    value const good = tree({{"name", str("x")}, {"configuration", tree({{"source-url", str("file:/x")}})}});
    EXPECT_TRUE(lines(*example(), good).empty());
    EXPECT_EQ(invalid(*example(), good), "");
    EXPECT_EQ(unsatisfied(*example(), good), "");
}

TEST(findings, name_path_found_and_allowed) {
    value const bad =
        tree({{"name", str("x")}, {"configuration", tree({{"priority", num(12)}, {"source-url", str("x")}})}});
    auto const all = example()->findings(static_cast<properties const&>(*bad), 30);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].what, e_finding::misfit);
    EXPECT_EQ(all[0].path, "configuration{priority}");
    EXPECT_EQ(all[0].found, "the int 12");
    EXPECT_EQ(all[0].allowed, "an int from 0 to 10");
    EXPECT_EQ(all[0].suggestion, "10");
    EXPECT_EQ(invalid(*example(), bad),
              "configuration{priority}: found the int 12, must be an int from 0 to 10 (did you mean 10?)");
}

TEST(findings, tell_unknown_keys_with_the_nearest_known_one) {
    value const bad = tree({{"name", str("x")},
                            {"configuration", tree({{"priorty", num(1)}, {"source-url", str("x")}, {"zzz", num(1)}})}});
    auto const all = example()->findings(static_cast<properties const&>(*bad), 30);
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].what, e_finding::unknown);
    EXPECT_EQ(all[0].path, "configuration{priorty}");
    EXPECT_EQ(all[0].suggestion, "\"priority\"");
    EXPECT_EQ(all[0].to_string(), "configuration{priorty}: unknown key, must be one of \"mode\", \"password\", "
                                  "\"priority\", \"source-url\" (did you mean \"priority\"?)");
    EXPECT_EQ(all[1].suggestion, "");
}

TEST(findings, do_not_propose_a_key_that_is_there) {
    value const bad = tree({{"name", str("x")}, {"nane", str("y")}});
    EXPECT_EQ(only(*example(), bad), "nane: unknown key, must be one of \"configuration\", \"name\", \"rules\"");
}

TEST(findings, an_unknown_key_in_an_empty_database) {
    EXPECT_EQ(only(constraint_db(true), tree({{"a", num(1)}})), "a: unknown key");
    constraint_db many(true);
    for (char key = 'a'; key < 'p'; ++key)
        many.add_constraint(std::string(2, key), {}, false);
    std::string const text = only(many, tree({{"xyz", num(1)}}));
    EXPECT_EQ(text.substr(text.size() - 15), "\"ll\" and 3 more") << text;
}

TEST(findings, tell_missing_members_apart) {
    value const bad = tree({{"configuration", tree({{"priority", num(12)}})}});
    auto const all = example()->findings(static_cast<properties const&>(*bad), 30);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].to_string(),
              "configuration{priority}: found the int 12, must be an int from 0 to 10 (did you mean 10?)");
    EXPECT_EQ(all[1].what, e_finding::missing);
    EXPECT_EQ(all[1].path, "configuration{source-url}");
    EXPECT_EQ(all[1].found, "");
    EXPECT_EQ(all[1].to_string(), "configuration{source-url}: missing, must be a string of at least 1 character");
    EXPECT_EQ(all[2].to_string(), "name: missing, must be a string");
    EXPECT_EQ(invalid(*example(), bad), all[0].to_string()) << "the first that does not fit";
    EXPECT_EQ(unsatisfied(*example(), bad), all[1].to_string()) << "the first that is missing";
}

TEST(findings, a_missing_member_without_a_constraint) {
    EXPECT_EQ(only(*db({{"a", {}, true}}), tree()), "a: missing, must be any value");
}

TEST(findings, stop_when_there_are_as_many_as_asked) {
    properties bad;
    for (int i = 0; i < 300; ++i)
        bad.set_property("key-" + std::to_string(i), num(i));
    EXPECT_EQ(example()->findings(bad, 30, 5).size(), 5U);
    EXPECT_EQ(example()->findings(bad, 30, 0).size(), 0U);
    auto const all = example()->findings(bad, 30);
    ASSERT_EQ(all.size(), 301U);
    EXPECT_FALSE(all[99].allowed.empty());
    EXPECT_TRUE(all[100].allowed.empty()) << "explaining very many costs too much";
    EXPECT_EQ(all[100].to_string(), all[100].path + ": unknown key");
}

TEST(findings, name_the_elements_of_lists) {
    value const rule_tree = tree({{"source-url", str("x")}});
    value const bad = tree(
        {{"name", str("x")}, {"rules", list({rule_tree, tree({{"source-url", str("x")}, {"mode", str("frist")}})})}});
    EXPECT_EQ(only(*example(), bad), "rules[1]{mode}: found the string \"frist\", must be one of \"all\", \"first\", "
                                     "\"last\" (did you mean \"first\"?)");
    value const long_list = tree({{"name", str("x")}, {"rules", list({rule_tree, rule_tree, num(1)})}});
    auto const all = lines(*example(), long_list);
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].substr(0, 73), "rules: found a list of 3 elements, must be a list of at most 2 elements, ");
    EXPECT_EQ(all[1].substr(0, 26), "rules[2]: found the int 1,");
}

TEST(findings, explain_the_alternative_that_is_missed_least) {
    auto const file = db({{"kind", make<constraint_enum>("file")}, {"path", make<constraint_string>(), true}});
    auto const web = db({{"kind", make<constraint_enum>("web")}, {"url", make<constraint_string>(), true}});
    auto const by = db({{"source", make<constraint_one_of>(std::vector<rule>{make<constraint_int>(), file, web})}});
    EXPECT_EQ(only(*by, tree({{"source", tree({{"kind", str("web")}})}})), "source{url}: missing, must be a string");
    EXPECT_EQ(only(*by, tree({{"source", str("x")}})).substr(0, 48),
              "source: found the string \"x\", must be an int, or");
    EXPECT_EQ(only(*by, tree({{"source", tree({{"kind", str("file")}, {"path", num(1)}})}})),
              "source{path}: found the int 1, must be a string");
    EXPECT_TRUE(lines(*by, tree({{"source", num(4)}})).empty());
    EXPECT_EQ(unsatisfied(*by, tree({{"source", tree({{"kind", str("web")}})}})),
              "source{url}: missing, must be a string");
    EXPECT_EQ(invalid(*by, tree({{"source", tree({{"kind", str("web")}})}})), "") << "it fits, it only lacks something";
    EXPECT_EQ(unsatisfied(*by, tree({{"source", str("x")}})), "");
}

TEST(findings, of_scalar_alternatives_are_about_all_of_them) {
    auto const by = db(
        {{"n", make<constraint_one_of>(std::vector<rule>{make<constraint_int>(0, 5), make<constraint_enum>("auto")})}});
    EXPECT_EQ(only(*by, tree({{"n", str("autp")}})),
              "n: found the string \"autp\", must be an int from 0 to 5, or a string equal to " +
                  str("auto")->describe() + " (did you mean \"auto\"?)");
    EXPECT_EQ(only(*db({{"n", make<constraint_one_of>(std::vector<rule>{})}}), tree({{"n", num(1)}})),
              "n: found the int 1, must be nothing (there are no alternatives)");
}

TEST(findings, special_values_pass_by_their_flags) {
    value const special = tree({{"name", deferred()}, {"configuration", context()}});
    EXPECT_TRUE(lines(*example(), special, 30).empty());
    auto const all = lines(*example(), special, 2);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].substr(0, 87),
              "configuration: found a reference to the context variable \"workflow.source-name\", must b");
}

TEST(findings, show_each_kind_of_value) {
    struct row {
        value given;
        std::string found;
    };
    row const rows[] = {
        {str("a\n\"b\"\x01"), R"(the string "a\n\"b\"\x01")"},
        {str("\xFF"), R"(the string "\xff")"},
        {str("é"), "the string \"é\""},
        {num(-1), "the int -1"},
        {flag(true), "the bool true"},
        {bytes("abc"), "a binary value of 3 bytes"},
        {tree({{"a", num(1)}}), "a tree of 1 member"},
        {list({num(1), num(2)}), "a list of 2 elements"},
        {carried(make<constraint_bool>()), "a constraint"},
        {deferred(), "a deferred value"},
        {variable(), "a reference to the output \"dest-url\""},
        {context(), "a reference to the context variable \"workflow.source-name\""},
        {wrapped("CIPHERTEXT"), "a wrapped credential"},
    };
    auto const by = db({{"x", make<constraint_enum>("")}});
    for (row const& each : rows)
        EXPECT_EQ(only(*by, tree({{"x", each.given}}), 0),
                  "x: found " + each.found + ", must be [empty enum, always invalid]");
}

TEST(findings, shorten_what_is_long_at_the_end_of_a_character) {
    auto const by = db({{"x", make<constraint_int>()}});
    auto const found = [&by](std::string const& text) {
        return by->findings(static_cast<properties const&>(*tree({{"x", str(text)}})), 30).front().found;
    };
    EXPECT_EQ(found(std::string(60, 'a')), "the string \"" + std::string(60, 'a') + "\"");
    EXPECT_EQ(found(std::string(61, 'a')), "the string \"" + std::string(60, 'a') + "\"...");
    EXPECT_EQ(found(std::string(59, 'a') + "éé"), "the string \"" + std::string(59, 'a') + "\"...");
    EXPECT_EQ(found(std::string(100, '\xFF')).size(), 12U + 4U * 60U + 4U);
}

TEST(findings, never_show_secrets) {
    auto const by = db({{"x", make<constraint_int>()},
                        {"password", make<constraint_int>()},
                        {"API-Key", make<constraint_int>()},
                        {"secrets", db({{"deep", make<constraint_list>(make<constraint_int>())}})},
                        {"login", db({{"password", make<constraint_enum>("swordfish|b")}})}});
    value const secret = str("SWORDFISH");
    value const bad = tree({{"password", secret},
                            {"passwort", secret},
                            {"API-Key", secret},
                            {"secrets", tree({{"deep", list({secret})}})},
                            {"login", tree({{"password", secret}})},
                            {"x", wrapped("SWORDFISH")}});
    auto const all = lines(*by, bad, 0);
    ASSERT_EQ(all.size(), 6U);
    for (std::string const& each : all)
        EXPECT_EQ(each.find("SWORDFISH"), std::string::npos) << each;
    EXPECT_EQ(all[0], "API-Key: found a string (not shown), must be an int");
    EXPECT_EQ(all[1].find("did you mean"), std::string::npos) << "nor how near a guess is: " << all[1];
}

TEST(findings, mask_the_passwords_of_urls) {
    auto const by = db({{"x", make<constraint_int>()}, {"url", db({{"deep", make<constraint_int>()}})}});
    for (std::string_view const text :
         {"ftp://user:HUNTER2@host/path", "ftp://user:HUN/TER2@host/path", "fetch http://a:HUNTER2@b and go",
          "see 'smb://dom;u:HUNTER2@h/x' or ftp://v:HUNTER2@w", "kxfs://u:p:HUNTER2@h"}) {
        for (std::string const& line :
             {only(*by, tree({{"x", str(text)}})), only(*by, tree({{"url", tree({{"deep", str(text)}})}}))}) {
            EXPECT_EQ(line.find("HUNTER2"), std::string::npos) << line;
            EXPECT_EQ(line.find("TER2"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(only(*by, tree({{"x", str("ftp://user:pw@host/p")}})),
              "x: found the string \"ftp://user:***@host/p\", must be an int");
    EXPECT_EQ(only(*by, tree({{"x", str("http://host/p?x=1")}})),
              "x: found the string \"http://host/p?x=1\", must be an int");
}

TEST(findings, are_one_line_whatever_the_key) {
    auto const by = db({{"a\nb", make<constraint_int>()}});
    EXPECT_EQ(only(*by, tree({{"a\nb", str("x")}})), "a\\nb: found the string \"x\", must be an int");
}

TEST(findings, propose_only_what_resembles) {
    auto const by = db({{"b", make<constraint_bool>()},
                        {"e", make<constraint_enum>("succeeded|failed")},
                        {"s", make<constraint_string>(0U, 2U)}});
    EXPECT_EQ(by->findings(static_cast<properties const&>(*tree({{"b", str("TRUE")}})), 30)[0].suggestion, "true");
    EXPECT_EQ(by->findings(static_cast<properties const&>(*tree({{"e", str("faild")}})), 30)[0].suggestion,
              "\"failed\"");
    EXPECT_EQ(by->findings(static_cast<properties const&>(*tree({{"e", str("done")}})), 30)[0].suggestion, "");
    EXPECT_EQ(by->findings(static_cast<properties const&>(*tree({{"s", str("abc")}})), 30)[0].suggestion, "");
}

// The walk that explains and the two that only answer agree on everything.
TEST(findings, are_empty_exactly_when_valid_and_satisfied) {
    auto const inner = db({{"a", make<constraint_int>(0, 3), true}, {"b", make<constraint_bool>()}});
    auto const other = db({{"a", make<constraint_string>(), true}, {"c", {}, true}}, false);
    auto const by = db({{"p", make<constraint_one_of>(std::vector<rule>{inner, other, make<constraint_bool>()}), true},
                        {"q", make<constraint_list>(make<constraint_one_of>(std::vector<rule>{inner, other}), 1, 2)},
                        {"r", {}}});
    std::vector<value> leaves = {value(), num(2), num(9), str("x"), flag(true), deferred()};
    std::vector<value> trees = {flag(true), num(1), deferred()};
    for (value const& a : leaves)
        for (value const& b : {value(), flag(true), num(0)})
            for (value const& c : {value(), num(0)})
                trees.push_back(tree({{"a", a}, {"b", b}, {"c", c}}));
    std::vector<value> lists = {value(), list(), num(1)};
    for (value const& each : trees) {
        lists.push_back(list({each}));
        lists.push_back(list({trees[6], each, each}));
    }
    std::size_t good = 0;
    for (unsigned int const flags : {0U, 30U})
        for (value const& p : trees)
            for (value const& q : lists) {
                auto const whole = tree({{"p", p}, {"q", q}});
                bool const fits = by->is_valid(*whole, flags) && by->constraints_satisfied(*whole, flags);
                auto const found = by->findings(*whole, flags);
                EXPECT_EQ(found.empty(), fits) << whole->describe();
                std::string reason_text;
                by->get_invalid_reason(*whole, reason_text, flags);
                EXPECT_EQ(reason_text.empty(), by->is_valid(*whole, flags)) << whole->describe();
                reason_text.clear();
                by->get_constraints_not_satisfied_reason(*whole, reason_text, flags);
                EXPECT_EQ(reason_text.empty(), by->constraints_satisfied(*whole, flags)) << whole->describe();
                good += fits ? 1U : 0U;
            }
    EXPECT_GT(good, 10U);
}

TEST(findings, come_in_the_order_of_their_paths) {
    auto const by = db({{"b", make<constraint_int>()}, {"d", {}, true}});
    auto const all = by->findings(
        static_cast<properties const&>(*tree({{"a", num(1)}, {"b", str("")}, {"c", num(1)}, {"e", num(1)}})), 30);
    std::vector<std::string> paths;
    for (finding const& each : all)
        paths.push_back(each.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

} // namespace
} // namespace kxcore::constraint_tests
