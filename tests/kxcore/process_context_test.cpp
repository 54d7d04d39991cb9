#include <kxcore/process_context.h>

#include "document_samples.h"
#include "key_file_setting.h"

#include <kxbase/errors.h>
#include <kxcore/plugin_db.h>

#include <gmock/gmock.h>

namespace {

using namespace kx_test;
using kxcore::process_context;
using e_sub_type = property_special::e_sub_type;
using testing::HasSubstr;
using testing::Not;

kxcore::plugin_db const plugins;

properties wrapped_tree() {
    return a_tree(
        {{"plain", a_string("plain")},
         {"url", property_special::create_wrapped_urlupp("ftp://anna:g3heim@host/")},
         {"later", property_special::create_deferred_variable(kxcore::property_kind::string, "dest-url")},
         {"t", nested(a_tree({{"l", a_list({an_int(1), property_special::create_wrapped_encrypted("g3heim")})}}))}});
}

TEST(process_context, is_one_object) {
    EXPECT_EQ(&process_context::instance(), &process_context::instance());
}

TEST(process_context, knows_the_key_file) {
    process_context& context = process_context::instance();
    environment_setting const no_file("KX_KEY_FILE", nullptr);
    environment_setting const no_installation("KX_INSTALLATION", nullptr);
    context.set_key_file("");
    EXPECT_EQ(context.get_key_file(), "");
    environment_setting const installation("KX_INSTALLATION", "/opt/kx");
    EXPECT_EQ(context.get_key_file(), "/opt/kx/credentials.key");
    context.set_key_file("/etc/kx.key");
    EXPECT_EQ(context.get_key_file(), "/etc/kx.key");
    environment_setting const file("KX_KEY_FILE", "/home/kx.key");
    EXPECT_EQ(context.get_key_file(), "/home/kx.key");
    context.set_key_file("");
}

TEST(process_context, keeps_time_outs_of_transfers) {
    process_context& context = process_context::instance();
    kxcore::transfer_time_outs const before = context.get_transfer_time_outs();
    EXPECT_EQ(before.connect, std::chrono::seconds(30));
    EXPECT_EQ(before.stall, std::chrono::seconds(30));
    context.set_transfer_time_outs({std::chrono::milliseconds(5), std::chrono::seconds(6)});
    EXPECT_EQ(context.get_transfer_time_outs().connect, std::chrono::milliseconds(5));
    EXPECT_EQ(context.get_transfer_time_outs().stall, std::chrono::seconds(6));
    context.set_transfer_time_outs(before);
}

TEST(resolving, unwraps_credentials_at_every_depth_and_leaves_the_rest) {
    own_key_file const key;
    properties tree = wrapped_tree();
    property_handle const later = tree.get_property("later");
    process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
    EXPECT_EQ(tree.get_string_value("url"), "ftp://anna:g3heim@host/");
    EXPECT_TRUE(*tree.get_referenced_property("t{l}[1]") == *a_string("g3heim"));
    EXPECT_EQ(tree.get_property("later").get(), later.get());
    EXPECT_EQ(tree.get_string_value("plain"), "plain");
}

TEST(resolving, changes_nothing_that_others_hold) {
    own_key_file const key;
    properties tree = wrapped_tree();
    properties const copy = tree;
    property_handle const inner = tree.get_property("t");
    process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
    EXPECT_EQ(copy.get_property("url")->kind(), kxcore::property_kind::special);
    EXPECT_EQ(copy.get_property("t").get(), inner.get());
    EXPECT_EQ(copy.get_referenced_property("t{l}[1]")->kind(), kxcore::property_kind::special);
}

TEST(resolving, leaves_a_tree_without_credentials_as_it_is_and_needs_no_key) {
    environment_setting const no_key("KX_KEY_FILE", "/no/such/key");
    properties tree = a_tree({{"t", nested(a_tree({{"a", an_int(1)}}))}});
    property_handle const inner = tree.get_property("t");
    process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
    EXPECT_EQ(tree.get_property("t").get(), inner.get());
}

TEST(resolving, of_other_sub_types_changes_nothing) {
    own_key_file const key;
    for (e_sub_type const sub_type : {e_sub_type::plain, e_sub_type::context, e_sub_type::variable}) {
        properties tree = wrapped_tree();
        properties const before = tree;
        process_context::instance().resolve_properties(tree, plugins, sub_type);
        EXPECT_TRUE(tree == before);
    }
}

TEST(resolving, gives_back_what_was_stored_in_either_format) {
    own_key_file const key;
    for (configuration::format const format : both_formats) {
        configuration document;
        ASSERT_EQ(read(document, written(wrapped_tree(), format)), configuration::read_ok);
        properties tree = document.get_config();
        process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
        EXPECT_EQ(tree.get_string_value("url"), "ftp://anna:g3heim@host/");
    }
}

TEST(resolving, names_the_path_of_what_cannot_be_unwrapped_and_leaves_the_tree) {
    own_key_file const key;
    property_handle const broken =
        property_special::create_from_parts(property_special::e_type::wrapped_encrypted, e_sub_type::credential,
                                            kxcore::property_kind::string, "kxt1:c2VjcmV0IHRleHQ=");
    properties tree = wrapped_tree();
    tree.set_property("z", a_list({nested(a_tree({{"password", broken}}))}));
    properties const before = tree;
    try {
        process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
        FAIL() << "was resolved";
    } catch (kxbase::es::arg const& error) {
        EXPECT_STREQ(error.what(), "z[0]{password}: a wrapped credential cannot be unwrapped: it was changed, or "
                                   "wrapped with another key");
    }
    EXPECT_TRUE(tree == before);
}

TEST(resolving, tells_of_a_key_that_cannot_be_used) {
    own_key_file const key;
    properties tree = wrapped_tree();
    ASSERT_EQ(std::system(("chmod 644 " + key.path).c_str()), 0);
    try {
        process_context::instance().resolve_properties(tree, plugins, e_sub_type::credential);
        FAIL() << "was resolved";
    } catch (kxbase::es::arg const& error) {
        EXPECT_THAT(error.what(), testing::AllOf(HasSubstr("key file"), HasSubstr("others than its owner"),
                                                 Not(HasSubstr("g3heim"))));
    }
}

} // namespace
