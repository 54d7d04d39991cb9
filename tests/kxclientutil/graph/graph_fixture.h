// What the tests of graphs share: plugins, workflows with drawn connections, and texts that no drawing may stumble over.
#pragma once

#include "kxclientutil/support/submission_fixture.h"

#include <kxclientutil/graph.h>

#include <string>
#include <vector>

namespace kx_test {

using kxclientutil::e_graph_edge;
using kxclientutil::graph_edge;
using kxclientutil::graph_node;
using kxclientutil::workflow_graph;

/// A drawn connection; empty texts are left out.
[[nodiscard]] inline property_handle connection_of(std::string const& from, std::string const& output,
                                                   std::string const& to, std::string const& input,
                                                   std::string const& result = "") {
    auto const made = tree({{"from-wtid", text(from)}, {"to-wtid", text(to)}});
    if (!output.empty()) made->set_property("from-node", text(output));
    if (!input.empty()) made->set_property("to-node", text(input));
    if (!result.empty()) made->set_property("result", text(result));
    return made;
}

/// A workflow document with connections.
[[nodiscard]] inline tree_handle drawn_workflow(std::vector<property_handle> const& tasks,
                                                std::vector<property_handle> const& connections) {
    auto const made = workflow_of(tasks, "News");
    made->set_property("workflow-meta", tree({{"connections", list(connections)}}));
    return made;
}

/// A task whose label is not its instance name.
[[nodiscard]] inline property_handle named_task(std::string const& plid, std::string const& instance,
                                                std::string const& name) {
    return tree({{"id", text(wtid(plid, instance))}, {"plugin-id", text(plid)}, {"name", text(name)}});
}

/// An arrow in short: "0 -> 1 value dest-url source-url".
[[nodiscard]] inline std::string short_form(graph_edge const& edge) {
    std::string form =
        std::to_string(edge.from) + " -> " + std::to_string(edge.to) + ' ' + kxclientutil::graph_edge_c_str(edge.kind);
    if (!edge.output.empty()) form += ' ' + edge.output;
    if (!edge.input.empty()) form += ' ' + edge.input;
    return edge.is_added ? form + " (added)" : form;
}

[[nodiscard]] inline std::vector<std::string> short_forms(workflow_graph const& graph) {
    std::vector<std::string> forms;
    for (graph_edge const& edge : graph.edges)
        forms.push_back(short_form(edge));
    return forms;
}

/// A name, and how it is to be seen in a drawing.
struct hostile_name {
    std::string name;
    std::string shown;
};

[[nodiscard]] inline std::vector<hostile_name> hostile_names() {
    std::string const bad = "\xEF\xBF\xBD";
    return {
        {"plain", "plain"},
        {R"(say "hi")", R"(say "hi")"},
        {"it's", "it's"},
        {R"(C:\Network\Encoder\Graph\)", R"(C:\Network\Encoder\Graph\)"},
        {R"(\N \G \L \E \T \H \n \l \r)", R"(\N \G \L \E \T \H \n \l \r)"},
        {R"("]; evil [label="x)", R"("]; evil [label="x)"},
        {"> URL=\"http://evil/\" <", "> URL=\"http://evil/\" <"},
        {"</b>>, URL=\"http://evil/\", x=<<b>", "</b>>, URL=\"http://evil/\", x=<<b>"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a href=\"javascript:alert(1)\">x</a>"},
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"&lt;b&gt; &amp; &#60; &copy; &", "&lt;b&gt; &amp; &#60; &copy; &"},
        {"<!-- x --> <![CDATA[y]]> ]]>", "<!-- x --> <![CDATA[y]]> ]]>"},
        {"a|b|{c}|<d>", "a|b|{c}|<d>"},
        {"#quot; #35; # ; $x$ $$y$$ %%{init: {}}%% %% no", "#quot; #35; # ; $x$ $$y$$ %%{init: {}}%% %% no"},
        {"`md` **b** _i_ ~~~ --> end", "`md` **b** _i_ ~~~ --> end"},
        {"fa:fa-car click n0 href", "fa:fa-car click n0 href"},
        {"two\nlines\tand\rmore", "two lines and more"},
        {"next\xC2\x85line\xE2\x80\xA8sep", "next line sep"},
        {std::string("nul\0nul", 7), "nul" + bad + "nul"},
        {"esc\x1b[31m\x07\x7f", "esc" + bad + "[31m" + bad + bad},
        {"no UTF-8: \xff\xfe \xc3( \xed\xa0\x80", "no UTF-8: " + bad + bad + " " + bad + "( " + bad + bad + bad},
        {"\xEF\xBF\xBE noncharacter \xF0\x9F\xBF\xBF", bad + " noncharacter " + bad},
        {"abc\xE2\x80\xAE"
         "cba\xE2\x80\xAC",
         "abc" + bad + "cba" + bad},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        {"\xC3\x9C"
         "bertragung \xE6\x98\xA0\xE5\x83\x8F \xF0\x9F\x8E\xAC",
         "\xC3\x9C"
         "bertragung \xE6\x98\xA0\xE5\x83\x8F \xF0\x9F\x8E\xAC"},
        {"ftp://ann:sesame@host/in/", "ftp://ann:***@host/in/"},
        {"  blanks  ", "blanks"},
        {std::string(4096, 'x'), std::string(32, 'x') + "\xE2\x80\xA6" + std::string(15, 'x')},
        {std::string(4096, '<'), std::string(32, '<') + "\xE2\x80\xA6" + std::string(15, '<')},
        {std::string(4096, '\\'), std::string(32, '\\') + "\xE2\x80\xA6" + std::string(15, '\\')},
        {"end", "end"},
        {"graph", "graph"},
    };
}

class graph_fixture : public submission_fixture {
protected:
    [[nodiscard]] workflow_graph graph_of(properties const& workflow) const {
        return kxclientutil::create_workflow_graph(workflow, plugins);
    }

    /// A task for each hostile name, in a chain whose ports bear the same names.
    [[nodiscard]] workflow_graph hostile_graph() const {
        workflow_graph graph;
        graph.name = R"(</b>> \N "; evil [)";
        for (hostile_name const& each : hostile_names())
            graph.nodes.push_back({"wtid:p#" + each.name, each.name, each.name, "", false, false});
        for (std::size_t i = 1; i < graph.nodes.size(); ++i)
            graph.edges.push_back({i - 1, i, e_graph_edge::value, graph.nodes[i].name, graph.nodes[i - 1].name, false});
        return graph;
    }
};

} // namespace kx_test
