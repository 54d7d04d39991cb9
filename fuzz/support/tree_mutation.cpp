#include "tree_mutation.h"

#include "environment.h"

#include <kxbase/buffer.h>
#include <kxbase/errors.h>
#include <kxcore/network_encoding.h>
#include <kxcore/properties.h>
#include <kxcore/property_list.h>
#include <kxcore/property_special.h>
#include <kxcore/property_values.h>
#include <kxcore/references.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// There in a fuzzing build alone.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t max_size);

namespace kx_fuzz {

namespace {

using kxbase::make_refcount;
using kxcore::properties;
using kxcore::property_handle;
using kxcore::property_list;
using kxcore::property_string;
using random = std::minstd_rand;

/// Members that documents of any version have, and what lies near them.
constexpr std::array keys = {
    "tasks",
    "files",
    "workflow",
    "file-source",
    "monitor-source",
    "name",
    "name-absent",
    "id",
    "plugin-id",
    "configuration",
    "post-actions",
    "destinations",
    "node-id",
    "source-url",
    "dest-dir-url",
    "ext-meta",
    "int-meta",
    "workflow-meta",
    "connections",
    "url",
    "manager-configuration",
    "plugin-configuration",
    "rules",
    "include",
    "ignore",
    "pickup-present",
    "attached-workflow-actions",
    "VostrelAssistant-remove-source",
    "VostrelAssistant-move-source",
    "min-size",
    "edl-source",
    "clips",
    "audio-clips",
    "iseq-source",
    "sequences",
    "start-file-url",
    "targets",
    "intro-url",
    "finalize-workflow-failure",
    "finalize-workflow-success",
    "encode",
    "deployment",
    "move-source",
    "remove-source",
    "stop-others",
    "from-wtid",
    "from-node",
    "to-wtid",
    "to-node",
    "result",
    "input-connections",
    "run-dependencies",
    "requirements",
    "a",
    "b",
    "",
};

constexpr std::array texts = {
    "kxvar:/#same-as-source",
    "kxvar:/x",
    "kxvar:/",
    "kxrc:/#!create-dir",
    "kxrc:/media/a.mov",
    "$hr-samplerate$",
    "$source-filename$",
    "dest-url",
    "workflow:wtid:task/regular/upload/1.0#a>dest-dir-url",
    "wtid:task/regular/ogencoder/1.0#a",
    "wtid:task/regular/upload/1.0#a",
    "wtid:task/regular/youtube/1.0#a",
    "task/regular/upload/1.0",
    "ftp://user:secret@host/a",
    "http://host/intro.mov",
    "file:/media/$source.filename$.mov",
    "$mbr.a$",
    "$mbr.b$",
    "kxvar:/#mbr.name",
    "$encoder.output-media-info$",
    "$deployment.dest-url$",
    "$workflow.name$",
    "wtid:task/regular/localize/1.0#localizer",
    "wtid:task/regular/mbr/1.0#a",
    "task/regular/mbr/1.0",
    "source-url",
    "success",
    "a",
    "",
    "$",
    "\xff",
};

/// Paths of all values, trees and lists too.
void collect_paths(kxcore::property const& value, std::string const& path, std::vector<std::string>& out) {
    if (auto const* const tree = kxcore::property_cast<properties>(&value)) {
        for (auto const& member : *tree) {
            std::string below = path;
            kxcore::append_reference_key(below, member.key());
            out.push_back(below);
            collect_paths(*member.value(), below, out);
        }
    } else if (auto const* const list = kxcore::property_cast<property_list>(&value)) {
        for (std::size_t i = 0; i != list->size(); ++i) {
            std::string below = path;
            kxcore::append_reference_index(below, i);
            out.push_back(below);
            collect_paths(*(*list)[i], below, out);
        }
    }
}

template <typename Table>
auto const& any_of(Table const& table, random& chance) {
    return table[chance() % table.size()];
}

property_handle any_value(random& chance) {
    switch (chance() % 9) {
    case 0: return make_refcount<kxcore::property_bool>(chance() % 2 == 0);
    case 1: return make_refcount<kxcore::property_int>(static_cast<std::int64_t>(chance()) - 1'000'000'000);
    case 2: return make_refcount<kxcore::property_binary>();
    case 3: return make_refcount<properties>(false);
    case 4: return make_refcount<property_list>();
    case 5: return kxcore::property_special::create_deferred(kxcore::property_kind::string);
    case 6: return kxcore::property_special::create_deferred_variable(kxcore::property_kind::string, "dest-url");
    default: return make_refcount<property_string>(any_of(texts, chance));
    }
}

void change(properties& tree, std::vector<std::string> const& paths, random& chance) {
    if (paths.empty() || chance() % 6 == 0) {
        std::string path = paths.empty() || chance() % 2 == 0 ? "" : any_of(paths, chance);
        kxcore::append_reference_key(path, any_of(keys, chance));
        return tree.set_create_referenced_property(path, any_value(chance));
    }
    std::string const& path = any_of(paths, chance);
    switch (chance() % 4) {
    case 0: return tree.set_referenced_property(path, {});
    case 1: return tree.set_referenced_property(path, tree.get_referenced_property(any_of(paths, chance)));
    default: return tree.set_referenced_property(path, any_value(chance));
    }
}

} // namespace

kxbase::ptr_refcount<properties> decode_tree(std::string_view encoded) {
    kxbase::buffer const bytes(encoded);
    try {
        kxcore::decoder_network decoder(bytes);
        return decoder.read_properties();
    } catch (kxbase::es::base const&) {
        return {};
    }
}

void mutate_tree(properties& tree, unsigned int seed) {
    random chance(seed);
    for (auto changes = 1 + chance() % 4; changes != 0; --changes) {
        std::vector<std::string> paths;
        collect_paths(tree, {}, paths);
        try {
            change(tree, paths, chance);
        } catch (kxbase::es::base const&) {
            // A change that the tree refuses is none.
        }
    }
}

std::size_t mutate_bytes(std::uint8_t* data, std::size_t size, std::size_t max_size) {
    return LLVMFuzzerMutate == nullptr ? size : LLVMFuzzerMutate(data, size, max_size);
}

std::size_t mutate_encoded_tree(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned int seed,
                                std::size_t head_size) {
    if (size < head_size || max_size < head_size || seed % 8 == 0) return mutate_bytes(data, size, max_size);
    auto const tree = decode_tree(text_of(data + head_size, size - head_size));
    if (!tree) return mutate_bytes(data, size, max_size);
    mutate_tree(*tree, seed);
    kxbase::buffer encoded;
    try {
        kxcore::encoder_network(encoded).write(*tree);
    } catch (kxbase::es::base const&) {
        return size;
    }
    if (encoded.size() > max_size - head_size) return size;
    std::memcpy(data + head_size, encoded.data(), encoded.size());
    return head_size + encoded.size();
}

} // namespace kx_fuzz
