// kx schema: what it writes, judged by a program that knows nothing of us. xmllint is part of the set-up: without it these
// tests fail.

#include "kx_run.h"

#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

using kx_test::example;
using kx_test::run_kx;
using kx_test::run_program;
using kx_test::scratch_folder;
using testing::HasSubstr;

constexpr char const* types[] = {"filter",     "encoder",     "packetizer",     "exporter",   "task",       "workflow",
                                 "submission", "file-source", "monitor-source", "edl-source", "iseq-source"};

/// The schemas of the types, each written when it is first asked for.
class schemas {
public:
    static schemas& all() {
        static schemas made;
        return made;
    }

    /// The files of those given that the schema accepts.
    ///
    /// @param form "rng" or "xsd"
    [[nodiscard]] std::set<std::string> accepted(std::string const& type, std::string const& form,
                                                 std::vector<std::string> const& files) {
        return accepted_by(schema(type, form), form, files);
    }

    [[nodiscard]] static std::set<std::string> accepted_by(std::string const& schema, std::string const& form,
                                                           std::vector<std::string> const& files) {
        std::vector<std::string> arguments = {"--noout", form == "rng" ? "--relaxng" : "--schema", schema};
        arguments.insert(arguments.end(), files.begin(), files.end());
        std::string const told = run_program("xmllint", arguments).err;
        EXPECT_THAT(told, testing::Not(HasSubstr("failed to compile")));
        std::set<std::string> found;
        for (auto const& file : files)
            if (("\n" + told).find("\n" + file + " validates\n") != std::string::npos) found.insert(file);
        return found;
    }

    [[nodiscard]] bool accepts(std::string const& type, std::string const& form, std::string const& file) {
        return !accepted(type, form, {file}).empty();
    }

private:
    std::string schema(std::string const& type, std::string const& form) {
        auto const file = folder_.file(type + '.' + form);
        if (!fs::exists(file)) {
            auto const result = run_kx({"schema", type, "--" + form, "-o", file});
            EXPECT_EQ(result.exit_code, 0) << type << ": " << result.err;
        }
        return file;
    }

    scratch_folder folder_;
};

/// The identifier that the file itself gives; that of a task where it gives none that we know.
std::string type_of(std::string const& file) {
    std::string const text = kx_test::read_file(file);
    std::size_t const at = text.find("identifier=\"");
    if (at == std::string::npos) return "task";
    std::size_t const begin = at + std::string_view("identifier=\"").size();
    std::string const type = text.substr(begin, text.find('"', begin) - begin);
    return std::find(std::begin(types), std::end(types), type) != std::end(types) ? type : "task";
}

std::vector<std::string> documents_below(std::string const& folder) {
    std::vector<std::string> found;
    for (auto const& each : fs::recursive_directory_iterator(folder))
        if (each.is_regular_file() && each.path().extension() == ".xml") found.push_back(each.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::map<std::string, std::vector<std::string>> by_type(std::vector<std::string> const& files) {
    std::map<std::string, std::vector<std::string>> found;
    for (auto const& file : files)
        found[type_of(file)].push_back(file);
    return found;
}

void expect_accepted(std::vector<std::string> const& files) {
    for (auto const& [type, of_type] : by_type(files))
        for (auto const* form : {"rng", "xsd"}) {
            auto const accepted = schemas::all().accepted(type, form, of_type);
            for (auto const& file : of_type)
                EXPECT_EQ(accepted.count(file), 1U) << form << " of " << type << " rejects " << file;
        }
}

TEST(kx_schema, needs_xmllint) {
    ASSERT_EQ(run_program("xmllint", {"--version"}).exit_code, 0) << "xmllint is missing: see scripts/setup";
}

TEST(kx_schema, accepts_every_example_as_it_stands) {
    std::vector<std::string> files;
    for (auto const& file : fs::directory_iterator(example("")))
        if (file.path().extension() == ".xml") files.push_back(file.path().string());
    EXPECT_EQ(by_type(files).size(), std::size(types));
    expect_accepted(files);
}

TEST(kx_schema, accepts_every_example_of_every_version_and_a_preset_as_they_are_converted) {
    scratch_folder const folder;
    ASSERT_EQ(run_kx({"convert", example("versions"), folder.file("out")}).exit_code, 0);
    ASSERT_EQ(run_kx({"convert", example("web-720p.setting"), folder.file("out/web.xml")}).exit_code, 0);
    auto const files = documents_below(folder.file("out"));
    ASSERT_GE(files.size(), 70U);
    expect_accepted(files);
}

// Every form that a value has: specials in place of any value, wrapped credentials, base64, constraints, odd keys.
TEST(kx_schema, accepts_every_form_of_a_value) {
    scratch_folder const folder;
    auto const file = folder.write("all.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<document identifier="task" version="7">
  <properties key="configuration">
    <special key="create-folders" type="deferred" sub-type="context" kind="bool">folders</special>
    <string key="dest-dir-url">ftp://ann:sesame@host/in/</string>
    <string key="password">hunter2</string>
    <special key="source-url" type="deferred" sub-type="plain" kind="string"/>
    <string key="username" encoding="base64">AQI=</string>
  </properties>
  <properties key="ext-meta">
    <binary key="bytes">AAEC</binary>
    <bool key="flag">true</bool>
    <list key="list">
      <string>  blanks  </string>
      <string encoding="base64">AA==</string>
      <int>-5</int>
      <bool>false</bool>
      <binary/>
      <list/>
      <properties/>
      <special type="deferred" sub-type="variable" kind="list">dest-url</special>
      <constraint><string key="type">bool</string></constraint>
    </list>
    <string key-base64="AQ==">odd</string>
    <int key="number"> 12 </int>
    <properties key="tree"/>
  </properties>
  <int key="flags">3</int>
  <special key="name" type="deferred" sub-type="variable" kind="string">name</special>
  <string key="plugin-id">task/regular/upload/1.0</string>
  <constraint key="requirements">
    <bool key="closed">true</bool>
    <properties key="members"/>
    <string key="type">database</string>
  </constraint>
</document>
)");
    expect_accepted({file});
    auto const out = folder.file("out.xml");
    auto const converted = run_kx({"convert", file, out});
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_THAT(folder.read("out.xml"), HasSubstr("wrapped-urlupp"));
    EXPECT_THAT(folder.read("out.xml"), HasSubstr("wrapped-encrypted"));
    expect_accepted({out});
}

struct invalid_example {
    char const* name;
    bool xsd_rejects;
    char const* why_not; ///< what XML Schema 1.0 can't say, where it accepts the document
};

constexpr char const* one_type_per_name =
    "elements of one name in one place have one type, and another key there allows what this one does not";

constexpr invalid_example invalid_examples[] = {
    {"bad-int.xml", true, ""},
    {"configuration-of-upload.xml", false, "a configuration can't depend on the plugin id beside it"},
    {"cut-off.xml", true, ""},
    {"doctype.xml", true, ""},
    {"edl-source-clip-without-url.xml", true, ""},
    {"exporter-bad-extension.xml", false, one_type_per_name},
    {"file-source-empty-url.xml", false, one_type_per_name},
    {"foreign-identifier.xml", true, ""},
    {"iseq-source-without-start.xml", true, ""},
    {"monitor-source-pickup-is-text.xml", false, one_type_per_name},
    {"not-a-document.xml", true, ""},
    {"same-key-twice.xml", true, ""},
    {"submission-without-workflow.xml", true, ""},
    {"task-misspelt-key.xml", true, ""},
    {"task-name-is-int.xml", true, ""},
    {"task-without-plugin.xml", true, ""},
    {"version-too-high.xml", true, ""},
    {"workflow-half-connection.xml", false, one_type_per_name},
    {"workflow-task-without-id.xml", false, one_type_per_name},
    {"workflow-tasks-is-tree.xml", true, ""},
};

TEST(kx_schema, rejects_the_invalid_examples) {
    std::map<std::string, invalid_example> table;
    for (invalid_example const& each : invalid_examples) {
        EXPECT_EQ(each.xsd_rejects, *each.why_not == '\0') << each.name;
        table.emplace(each.name, each);
    }
    auto const files = documents_below(example("invalid"));
    EXPECT_EQ(files.size(), table.size());
    for (auto const& [type, of_type] : by_type(files)) {
        EXPECT_THAT(schemas::all().accepted(type, "rng", of_type), testing::IsEmpty());
        auto const by_xsd = schemas::all().accepted(type, "xsd", of_type);
        for (auto const& file : of_type) {
            auto const row = table.find(fs::path(file).filename().string());
            ASSERT_NE(row, table.end()) << file << " is not in the table";
            EXPECT_EQ(by_xsd.count(file) == 0, row->second.xsd_rejects) << file;
        }
    }
}

// The documents of older versions are no documents of this one.
TEST(kx_schema, rejects_another_version) {
    for (auto const* name : {"versions/task-upload/v1.xml", "versions/workflow/v6.xml"})
        for (auto const* form : {"rng", "xsd"})
            EXPECT_FALSE(schemas::all().accepts(type_of(example(name)), form, example(name))) << name << form;
}

/// Documents that are broken in one place, and what a schema can't know of them.
struct beyond_schemas {
    char const* begin; ///< of the file's name
    char const* why;
};

constexpr beyond_schemas beyond[] = {
    {"fine-", "nothing is wrong with it"},
    {"connection-", "what a connection names lies elsewhere in the document, or in a plugin"},
    {"reference-", "what it names lies elsewhere in the document, or in a plugin"},
    {"wiring-", "what it names lies elsewhere in the document"},
    {"variable-", "it stands within a text"},
    {"encoding-", "it is gone once a parser has read the text"},
    {"secret-", "it is allowed, if unwise"},
    {"monitor-url-with-password-in-rules", "it is allowed, if unwise"},
    {"task-id-of-another-plugin", "two texts would have to be compared"},
    {"workflow-id-of-another-plugin", "two texts would have to be compared"},
    {"workflow-two-tasks-of-one-id", "two texts would have to be compared"},
};

TEST(kx_schema, relax_ng_rejects_every_broken_document_that_it_can) {
    auto const files = documents_below(kx_test::source_path("tests/kxclientutil/validation/corpus"));
    ASSERT_GE(files.size(), 100U);
    for (auto const& [type, of_type] : by_type(files)) {
        auto const by_rng = schemas::all().accepted(type, "rng", of_type);
        auto const by_xsd = schemas::all().accepted(type, "xsd", of_type);
        for (auto const& file : by_rng) {
            std::string const name = fs::path(file).filename().string();
            bool const is_beyond =
                std::any_of(std::begin(beyond), std::end(beyond),
                            [&name](beyond_schemas const& row) { return name.starts_with(row.begin); });
            EXPECT_TRUE(is_beyond) << name;
            // XML Schema says less, and never more.
            EXPECT_EQ(by_xsd.count(file), 1U) << name;
        }
    }
}

TEST(kx_schema, configurations_go_by_the_plugin) {
    scratch_folder const folder;
    auto const task = [&folder](std::string const& plugin, std::string const& members) {
        return folder.write("task.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"task\" version=\"7\">"
                                        "<properties key=\"configuration\">" +
                                            members + "</properties>" + plugin + "</document>");
    };
    auto const by_id = [](std::string const& id) { return "<string key=\"plugin-id\">" + id + "</string>"; };
    auto const rng = [](std::string const& file) { return schemas::all().accepts("task", "rng", file); };
    std::string const threads = "<int key=\"threads\">4</int>";
    EXPECT_TRUE(rng(task(by_id("task/regular/ogencoder/1.0"), threads)));
    EXPECT_FALSE(rng(task(by_id("task/regular/upload/1.0"), threads)));
    EXPECT_FALSE(rng(task(by_id("task/regular/unknown/1.0"), threads)));
    EXPECT_TRUE(rng(task(
        R"(<special key="plugin-id" type="deferred" sub-type="context" kind="string">plugin</special>)", threads)));
}

TEST(kx_schema, configurations_go_by_the_id_where_there_is_no_plugin_id) {
    scratch_folder const folder;
    auto const accepts = [&folder](std::string const& id) {
        auto const file =
            folder.write("workflow.xml", "<?xml version=\"1.0\"?>\n<document identifier=\"workflow\" version=\"7\">"
                                         "<list key=\"tasks\"><properties><properties key=\"configuration\">"
                                         "<int key=\"threads\">4</int></properties><string key=\"id\">" +
                                             id + "</string></properties></list></document>");
        return schemas::all().accepts("workflow", "rng", file);
    };
    EXPECT_TRUE(accepts("wtid:task/regular/ogencoder/1.0#a"));
    EXPECT_TRUE(accepts("task/regular/ogencoder/1.0#a"));
    EXPECT_TRUE(accepts("wtid:#of-no-plugin"));
    EXPECT_FALSE(accepts("wtid:task/regular/upload/1.0#a"));
    EXPECT_FALSE(accepts("wtid:task/regular/unknown/1.0#a"));
}

TEST(kx_schema, pages_are_xml) {
    scratch_folder const folder;
    for (auto const* type : types) {
        auto const page = run_kx({"schema", type, "--html"});
        ASSERT_EQ(page.exit_code, 0) << page.err;
        auto const linted = run_program("xmllint", {"--noout", folder.write("page.html", page.out)});
        EXPECT_EQ(linted.exit_code, 0) << type << linted.err;
    }
    auto const page = run_kx({"schema", "task", "--html"}).out;
    EXPECT_THAT(page, testing::StartsWith("<!DOCTYPE html>\n<html"));
    EXPECT_THAT(page, HasSubstr("<code>plugin-id</code></td>\n<td class=\"db_required\">required</td>"));
    EXPECT_THAT(page, HasSubstr("task/regular/ogencoder/1.0"));
    EXPECT_THAT(page, testing::Not(HasSubstr("!S!")));
    EXPECT_THAT(page, testing::Not(HasSubstr("io/monitor")));
}

TEST(kx_schema, lists_the_types_and_writes_relax_ng_unless_told_otherwise) {
    auto const list = run_kx({"schema"});
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_THAT(list.out, HasSubstr("workflow        node.workflow\n"));
    auto const as_json = run_kx({"--json", "schema"}).json();
    EXPECT_EQ(as_json.size(), std::size(types));
    EXPECT_EQ(as_json[0]["type"], "filter");
    EXPECT_EQ(as_json[0]["constraint"], "media.component-description");
    auto const grammar = run_kx({"schema", "workflow"});
    EXPECT_EQ(grammar.out, run_kx({"schema", "workflow", "--rng"}).out);
    EXPECT_EQ(grammar.out, run_kx({"schema", "node.workflow"}).out);
    EXPECT_THAT(grammar.out, HasSubstr("<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\""));
}

TEST(kx_schema, as_json_is_wrapped_or_names_the_file) {
    scratch_folder const folder;
    auto const wrapped = run_kx({"--json", "schema", "filter", "--xsd"}).json();
    EXPECT_EQ(wrapped["form"], "xsd");
    EXPECT_EQ(wrapped["schema"], run_kx({"schema", "filter", "--xsd"}).out);
    auto const file = folder.file("filter.xsd");
    auto const written = run_kx({"--json", "schema", "filter", "--xsd", "-o", file}).json();
    EXPECT_EQ(written["path"], file);
    EXPECT_EQ(folder.read("filter.xsd"), wrapped["schema"]);
}

TEST(kx_schema, accepts_all_types_of_a_shared_constraint) {
    scratch_folder const folder;
    auto const file = folder.file("media.rng");
    ASSERT_EQ(run_kx({"schema", "media.component-description", "-o", file}).exit_code, 0);
    std::vector<std::string> const media = {example("filter.xml"), example("encoder.xml"), example("packetizer.xml")};
    EXPECT_EQ(schemas::accepted_by(file, "rng", media).size(), 3U);
    EXPECT_THAT(schemas::accepted_by(file, "rng", {example("task.xml")}), testing::IsEmpty());
}

TEST(kx_schema, refuses_what_is_no_type_and_more_than_one_form) {
    auto const unknown = run_kx({"schema", "workflw"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "kx: there is no document type \"workflw\" (did you mean \"workflow\"?)\n");
    EXPECT_EQ(run_kx({"schema", "task", "--rng", "--xsd"}).exit_code, 2);
    EXPECT_EQ(run_kx({"schema", "--xsd"}).exit_code, 2);
    EXPECT_EQ(run_kx({"schema", "task", "-o", ""}).exit_code, 2);
}

} // namespace
