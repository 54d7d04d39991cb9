#include "model_samples.h"

#include <kxbase/errors.h>
#include <kxbase/limits.h>

#include <gtest/gtest.h>

namespace kxcore {
namespace {

using namespace samples;

properties sample() {
    return as_tree(
        tree({{"name", text("n")},
              {"tasks",
               list({tree({{"configuration", tree({{"source-urls", list({text("u"), text("v")})}, {"n", number(1)}})}}),
                     tree({{"id", text("two")}})})},
              {"empty-list", list({})},
              {"empty-tree", tree({})}}));
}

std::string value_at(properties const& tree, std::string_view path) {
    auto const found = tree.get_referenced_property(path);
    EXPECT_EQ(found.get(), tree.find_referenced(path));
    return found ? found->to_string() : "nothing";
}

std::string message_of(properties const& before, std::string_view path, property_handle const& value) {
    properties tree(before);
    try {
        tree.set_referenced_property(path, value);
    } catch (kxbase::es::arg const& error) {
        EXPECT_TRUE(tree == before);
        EXPECT_EQ(tree.begin(), before.begin());
        return error.message();
    }
    return "no error";
}

TEST(properties_by_path, finds_what_the_path_names) {
    properties const tree = sample();
    EXPECT_EQ(value_at(tree, "name"), "n");
    EXPECT_EQ(value_at(tree, "tasks[0]{configuration}{source-urls}[1]"), "v");
    EXPECT_EQ(value_at(tree, "tasks[1]{id}"), "two");
    EXPECT_EQ(tree.get_referenced_property("tasks").get(), tree.get_property("tasks").get());
    for (char const* missing :
         {"none", "none{x}", "name{x}", "name[0]", "tasks[2]", "tasks[2]{id}", "tasks{0}", "tasks[0][0]", "",
          "empty-tree{x}", "empty-list[0]", "tasks[0", "name}", "[0]", "tasks[99999999999999999999]"}) {
        EXPECT_EQ(value_at(tree, missing), "nothing") << missing;
    }
}

TEST(properties_by_path, finds_the_empty_key) {
    properties const tree("", samples::tree({{"", list({text("x")})}}));
    EXPECT_EQ(value_at(tree, "{}[0]"), "x");
}

TEST(properties_by_path, sets_leaves_and_elements) {
    properties tree = sample();
    tree.set_referenced_property("name", text("m"));
    tree.set_referenced_property("tasks[0]{configuration}{source-urls}[1]", text("w"));
    tree.set_referenced_property("tasks[0]{configuration}{source-urls}[2]", text("x"));
    tree.set_referenced_property("tasks[1]{new}", number(3));
    tree.set_referenced_property("empty-list[0]", text("e"));
    tree.set_referenced_property("empty-tree{k}", text("f"));
    tree.set_referenced_property("top", text("t"));
    EXPECT_EQ(value_at(tree, "name"), "m");
    EXPECT_EQ(value_at(tree, "tasks[0]{configuration}{source-urls}"), "%5B0%5D=u&%5B1%5D=w&%5B2%5D=x");
    EXPECT_EQ(value_at(tree, "tasks[1]{new}"), "3");
    EXPECT_EQ(value_at(tree, "empty-list[0]"), "e");
    EXPECT_EQ(value_at(tree, "empty-tree{k}"), "f");
    EXPECT_EQ(value_at(tree, "top"), "t");
}

TEST(properties_by_path, removes_with_an_empty_handle) {
    properties tree = sample();
    tree.set_referenced_property("tasks[0]{configuration}{source-urls}[0]", property_handle());
    EXPECT_EQ(value_at(tree, "tasks[0]{configuration}{source-urls}"), "%5B0%5D=v");
    tree.set_referenced_property("tasks[0]", property_handle());
    EXPECT_EQ(value_at(tree, "tasks[0]{id}"), "two");
    tree.set_referenced_property("name", property_handle());
    EXPECT_FALSE(tree.is_present("name"));
    properties const before(tree);
    for (char const* missing : {"none", "none{x}{y}", "tasks[7]", "tasks[7]{x}", "tasks{x}", "empty-list[0]"}) {
        tree.set_referenced_property(missing, property_handle());
        tree.set_create_referenced_property(missing, property_handle());
        EXPECT_EQ(tree.begin(), before.begin()) << missing;
    }
}

TEST(properties_by_path, refuses_what_cannot_be_set_and_changes_nothing) {
    properties const tree = sample();
    EXPECT_EQ(message_of(tree, "none{x}", text("1")), "path 'none{x}' cannot be set: 'none' is missing");
    EXPECT_EQ(message_of(tree, "tasks[1]{configuration}{x}", text("1")),
              "path 'tasks[1]{configuration}{x}' cannot be set: 'tasks[1]{configuration}' is missing");
    EXPECT_EQ(message_of(tree, "name{x}", text("1")),
              "path 'name{x}' cannot be set: 'name' is of kind string; expected kind properties");
    EXPECT_EQ(message_of(tree, "tasks{x}", text("1")),
              "path 'tasks{x}' cannot be set: 'tasks' is of kind list; expected kind properties");
    EXPECT_EQ(message_of(tree, "empty-tree[0]", text("1")),
              "path 'empty-tree[0]' cannot be set: 'empty-tree' is of kind properties; expected kind list");
    EXPECT_EQ(message_of(tree, "tasks[3]", text("1")), "path 'tasks[3]' cannot be set: 'tasks' has only 2 elements");
    EXPECT_EQ(message_of(tree, "tasks[2]{x}", text("1")), "path 'tasks[2]{x}' cannot be set: 'tasks[2]' is missing");
    EXPECT_EQ(message_of(tree, "a{b", text("1")), "path 'a{b' is malformed; expected key, {key} and [n]");
    EXPECT_EQ(message_of(tree, "a{b", property_handle()), "path 'a{b' is malformed; expected key, {key} and [n]");
}

TEST(properties_by_path, creates_missing_trees_and_never_lists) {
    properties tree = sample();
    tree.set_create_referenced_property("a{b}{c}", text("1"));
    EXPECT_EQ(value_at(tree, "a"), "b%7Bc%7D=1");
    tree.set_create_referenced_property("a{b}{d}", text("2"));
    tree.set_create_referenced_property("tasks[2]{x}{y}", text("3"));
    EXPECT_EQ(value_at(tree, "tasks[2]{x}{y}"), "3");
    tree.set_create_referenced_property("name", text("4"));
    EXPECT_EQ(value_at(tree, "name"), "4");
    properties const before(tree);
    for (char const* path : {"l[0]", "a{l}[0]", "a{x}{l}[0]{y}", "name{x}", "tasks[9]{x}", "empty-tree[0]"}) {
        EXPECT_THROW(tree.set_create_referenced_property(path, text("1")), kxbase::es::arg) << path;
        EXPECT_TRUE(tree == before) << path;
    }
}

TEST(properties_by_path, keeps_to_the_limit_of_a_path) {
    properties tree;
    std::string const longest(kxbase::limit_path, 'k');
    tree.set_referenced_property(longest, text("1"));
    EXPECT_EQ(value_at(tree, longest), "1");
    std::string const too_long = longest + 'k';
    try {
        tree.set_referenced_property(too_long, text("1"));
        ADD_FAILURE() << "set";
    } catch (kxbase::es::arg const& error) {
        EXPECT_NE(std::string(error.message()).find("(limit path)"), std::string::npos) << error.message();
    }
    EXPECT_THROW(tree.set_create_referenced_property(too_long, text("1")), kxbase::es::arg);
    tree.set_property(too_long, text("2"));
    EXPECT_EQ(value_at(tree, too_long), "nothing");
    EXPECT_EQ(tree.get_string_value(too_long), "2");
}

TEST(properties_by_path, shows_no_part_of_a_secret_in_a_path_that_it_cuts) {
    properties tree;
    std::string path = "on ftp://me:g3heim";
    path.append(kxbase::limit_path, 'y').append("@host/");
    try {
        tree.set_referenced_property(path, text("1"));
        ADD_FAILURE() << "set";
    } catch (kxbase::es::arg const& error) {
        EXPECT_EQ(error.message(), "path 'on ftp://me:***@host/' is longer than " + std::to_string(kxbase::limit_path) +
                                       " characters (limit path)");
    }
}

TEST(properties_by_path, never_changes_what_somebody_holds) {
    constexpr char const* path = "tasks[0]{configuration}{source-urls}[1]";
    properties tree = sample();
    auto const tasks = tree.get_list_value("tasks");
    auto const task = (*tasks)[0];
    auto const configuration = as_tree(task).get_properties_value("configuration");
    auto const urls = configuration->get_list_value("source-urls");
    auto const sibling = (*tasks)[1];
    properties const copy(tree);
    tree.set_referenced_property(path, text("changed"));
    EXPECT_EQ(value_at(tree, path), "changed");
    EXPECT_EQ(value_at(copy, path), "v");
    EXPECT_EQ((*urls)[1]->to_string(), "v");
    EXPECT_EQ(configuration->get_referenced_property("source-urls[1]")->to_string(), "v");
    EXPECT_EQ((*tasks)[0].get(), task.get());
    // What does not lie on the path is still the same object.
    EXPECT_EQ(tree.get_referenced_property("tasks[1]").get(), sibling.get());
    EXPECT_EQ(tree.find_referenced("tasks[0]{configuration}{n}"), configuration->find("n"));
}

TEST(properties_by_path, never_changes_a_holder_in_any_order_of_holding_and_setting) {
    constexpr char const* path = "tasks[0]{configuration}{n}";
    random_values random(99);
    properties tree = sample();
    std::vector<std::pair<property_handle, std::string>> held;
    for (int round = 0; round < 150; ++round) {
        constexpr char const* places[] = {"tasks", "tasks[0]", "tasks[0]{configuration}", path};
        auto const value = tree.get_referenced_property(places[random.below(4)]);
        if (random.below(2) == 0) held.emplace_back(value, value->to_string());
        if (random.below(4) == 0) held.emplace_back(kxbase::make_refcount<properties>(tree), tree.to_string());
        tree.set_referenced_property(path, number(round));
        for (auto const& [handle, text_then] : held) {
            ASSERT_EQ(handle->to_string(), text_then);
        }
    }
}

TEST(properties_by_path, does_not_copy_what_nobody_else_holds) {
    properties tree = sample();
    tree.set_referenced_property("tasks[0]{configuration}{n}", number(1));
    property const* const configuration = tree.find_referenced("tasks[0]{configuration}");
    tree.set_referenced_property("tasks[0]{configuration}{n}", number(2));
    EXPECT_EQ(tree.find_referenced("tasks[0]{configuration}"), configuration);
}

TEST(properties_by_path, lists_leaves_depth_first_in_byte_order) {
    properties const tree = sample();
    std::list<std::string> paths{"before"};
    tree.get_leaf_references(paths);
    EXPECT_EQ(paths, (std::list<std::string>{"before", "name", "tasks[0]{configuration}{n}",
                                             "tasks[0]{configuration}{source-urls}[0]",
                                             "tasks[0]{configuration}{source-urls}[1]", "tasks[1]{id}"}));
    std::list<std::string> texts;
    tree.get_leaf_references(property_kind::string, texts);
    EXPECT_EQ(texts.size(), 4U);
    for (std::string const& path : paths) {
        if (path == "before") continue;
        EXPECT_TRUE(tree.get_referenced_property(path)) << path;
    }
    std::list<std::string> none;
    tree.get_leaf_references(property_kind::properties, none);
    tree.get_leaf_references(property_kind::special, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace kxcore
