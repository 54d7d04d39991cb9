#include "validation/secrets.h"

#include <kxcore/property_values.h>

#include <gmock/gmock.h>

namespace {

using kxbase::make_refcount;
using kxclientutil::document_problems;
using kxclientutil::e_problem_severity;
using testing::IsEmpty;
using testing::SizeIs;

kxcore::property_handle text(std::string_view value) {
    return make_refcount<kxcore::property_string>(value);
}

document_problems problems_of(std::string_view path, kxcore::property_handle value) {
    kxcore::properties tree;
    if (path.ends_with("[0]")) {
        auto const list = make_refcount<kxcore::property_list>();
        list->push_back(std::move(value));
        path.remove_suffix(3);
        value = list;
    }
    tree.set_create_referenced_property(path, std::move(value));
    document_problems found;
    judge_secrets(tree, found);
    return found;
}

TEST(validation_secrets, are_told_where_writing_leaves_them_in_the_clear) {
    constexpr char const* url = "ftp://ann:sesame@host/in";
    struct {
        char const* path;
        char const* value;
        char const* should_be; ///< the end of the key that protects it
    } const rows[] = {
        {"password", "sesame", "\"password\""},
        {"a{password-of-ann}", "sesame", "\"password\""},
        {"a{passwords}[0]", "sesame", "\"password\""},
        {"env{API_TOKEN}", "sesame", "\"password\""},
        {"env{client-secret}", "sesame", "\"password\""},
        {"secrets{smtp}[0]", "sesame", "\"password\""},
        {"a{hook}", "http://host/?token=sesame", "only the user and the password"},
        {"a{hook-url}", "http://ann:x@host/?token=sesame", "only the user and the password"},
        {"a{remark}", "see ftp://ann:sesame@host/in", "only the user and the password"},
        {"dest-dir-url", url, "\"url\""},
        {"a{SOURCE_URL}", url, "\"url\""},
        {"a{source-urls}[0]", url, "\"url\""},
        {"a{comment}", "ftp://ann@host/in", "\"url\""},
    };
    for (auto const& row : rows) {
        auto const found = problems_of(row.path, text(row.value));
        ASSERT_THAT(found, SizeIs(1)) << row.path;
        EXPECT_EQ(found[0].severity, e_problem_severity::warning);
        EXPECT_EQ(found[0].path, row.path);
        EXPECT_THAT(found[0].allowed, testing::HasSubstr(row.should_be)) << row.path;
        EXPECT_THAT(found[0].to_string(), testing::Not(testing::HasSubstr("sesame")));
    }
}

TEST(validation_secrets, are_none_where_they_are_protected_or_no_secrets) {
    struct {
        char const* path;
        char const* value;
    } const rows[] = {
        {"a{password}", "sesame"},
        {"a{dest-dir-url}", "ftp://ann:sesame@host/in"},
        {"a{source-url}[0]", "ftp://ann:sesame@host/in"},
        {"password", ""},
        {"a{SOURCE_URL}", "ftp://host/in"},
        {"env{TOKEN}", "$source.name$"},
        {"env{TOKEN}", "kxvar:/#source.name"},
        {"a{comment}", "sesame"},
        {"a{comment}", "ann@host"},
    };
    for (auto const& row : rows)
        EXPECT_THAT(problems_of(row.path, text(row.value)), IsEmpty()) << row.path << ' ' << row.value;
    EXPECT_THAT(problems_of("password", make_refcount<kxcore::property_bool>(true)), IsEmpty()) << "no text";
}

} // namespace
