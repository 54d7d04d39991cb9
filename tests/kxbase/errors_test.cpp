#include <kxbase/errors.h>

#include <gmock/gmock.h>

#include <string>
#include <type_traits>
#include <utility>

namespace es = kxbase::es;

namespace {

template <class raised, class run>
raised caught(run const& raise) {
    try {
        raise();
    } catch (raised const& error) {
        return error;
    }
    throw std::logic_error("nothing was raised");
}

template <class error>
class errors : public testing::Test {};
using families = testing::Types<es::arg, es::unsupp, es::call>;

} // namespace

TYPED_TEST_SUITE(errors, families);

TYPED_TEST(errors, carry_message_file_and_line_as_given) {
    char const* const path = R"(code\app\common\shared\kxclientutil\src\config)";
    auto const error = caught<TypeParam>([&] { TypeParam::raise(path, 940, "No plugin info for 100%s"); });
    EXPECT_STREQ(error.message(), "No plugin info for 100%s");
    EXPECT_STREQ(error.what(), error.message());
    EXPECT_STREQ(error.file(), path);
    EXPECT_EQ(error.line(), 940u);
}

TYPED_TEST(errors, take_messages_of_any_text_type) {
    std::string const message = "built at run time";
    EXPECT_STREQ(caught<TypeParam>([&] { TypeParam::raise("f", 1, message); }).what(), "built at run time");
    EXPECT_STREQ(caught<TypeParam>([&] { TypeParam::raise(message); }).what(), "built at run time");
}

TYPED_TEST(errors, name_the_place_of_the_call_where_none_is_given) {
    unsigned int const line = __LINE__ + 1;
    auto const error = caught<TypeParam>([] { TypeParam::raise("here"); });
    EXPECT_STREQ(error.what(), "here");
    EXPECT_EQ(error.line(), line);
    EXPECT_TRUE(std::string_view(error.file()).ends_with("errors_test.cpp")) << error.file();
}

TYPED_TEST(errors, take_null_texts_for_empty_ones) {
    auto const error = caught<TypeParam>([] { TypeParam::raise(nullptr, 3, static_cast<char const*>(nullptr)); });
    EXPECT_STREQ(error.what(), "");
    EXPECT_STREQ(error.file(), "");
    EXPECT_STREQ(caught<TypeParam>([] { TypeParam::raise(nullptr, 3, std::string_view("text")); }).file(), "");
}

TYPED_TEST(errors, show_no_secret_of_a_url) {
    constexpr char const* raised = "task 'ftp://me:g3heim@host/' of 'http://host/?token=g3heim' and a@b";
    constexpr char const* shown = "task 'ftp://me:***@host/' of 'http://host/?token=***' and a@b";
    EXPECT_STREQ(caught<TypeParam>([] { TypeParam::raise(raised); }).what(), shown);
    EXPECT_STREQ(caught<TypeParam>([] { TypeParam::raise("f", 1, raised); }).message(), shown);
    EXPECT_STREQ(TypeParam("f", 1, raised).what(), shown);
}

TYPED_TEST(errors, are_caught_as_base_and_as_standard_exceptions) {
    EXPECT_STREQ(caught<es::base>([] { TypeParam::raise("f", 1, "text"); }).message(), "text");
    EXPECT_THROW(TypeParam::raise("f", 1, "text"), std::exception);
}

TYPED_TEST(errors, are_copied_without_throwing) {
    static_assert(std::is_nothrow_copy_constructible_v<TypeParam> && std::is_nothrow_copy_assignable_v<TypeParam>);
    TypeParam original("file", 12, "message");
    TypeParam copy("", 0, "");
    copy = original;
    EXPECT_STREQ(copy.what(), "message");
    TypeParam const moved = std::move(original);
    EXPECT_EQ(moved.line(), 12u);
    // NOLINTBEGIN(bugprone-use-after-move): what is tested
    EXPECT_STREQ(original.what(), "");
    EXPECT_STREQ(original.file(), "");
    EXPECT_EQ(original.line(), 0u);
    // NOLINTEND(bugprone-use-after-move)
}

TEST(error_families, are_distinct) {
    EXPECT_FALSE((std::is_base_of_v<es::arg, es::call>));
    EXPECT_FALSE((std::is_base_of_v<es::arg, es::unsupp>));
    EXPECT_TRUE((std::is_base_of_v<es::base, es::arg>));
}
