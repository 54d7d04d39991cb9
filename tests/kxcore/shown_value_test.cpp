#include <kxcore/shown_value.h>

#include "support/constraint_values.h"

#include <kxcore/constraint_values.h>

namespace kxcore::constraint_tests {
namespace {

TEST(found_text, shows_only_the_kind_of_a_secret) {
    struct row {
        value given;
        std::string_view shown;
    };
    row const rows[] = {
        {str("x"), "a string (not shown)"},     {num(1), "an int (not shown)"},
        {flag(true), "a bool (not shown)"},     {bytes("x"), "a binary value (not shown)"},
        {tree(), "a tree (not shown)"},         {list(), "a list (not shown)"},
        {wrapped("x"), "a wrapped credential"}, {carried(make<constraint_bool>()), "a constraint (not shown)"}};
    for (row const& each : rows)
        EXPECT_EQ(found_text(*each.given, true), each.shown);
}

TEST(shown_text, is_one_line_without_passwords_and_not_long) {
    EXPECT_EQ(shown_text("a \"b\"\n\x01"), "\"a \\\"b\\\"\\n\\x01\"");
    EXPECT_EQ(shown_text(std::string(61, 'x')), '"' + std::string(60, 'x') + "\"...");
    EXPECT_EQ(shown_text("see ftp://ann:sesame@host/"), "\"see ftp://ann:***@host/\"");
    EXPECT_EQ(shown_text("see http://host/?token=sesame"), "\"see http://host/?token=***\"");
}

} // namespace
} // namespace kxcore::constraint_tests
