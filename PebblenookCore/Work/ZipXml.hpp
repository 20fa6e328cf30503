#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace pebblenook {

// Word-processor documents that are zips of XML parts (Office Open XML, OpenDocument).
class ZipXml {
public:
    // The most bytes one part may inflate to; a larger one is parsed as far as this goes.
    static constexpr std::size_t maxPartBytes = std::size_t(64) << 20;

    // The XML part `name` of the zip `file`, parsed; none when the file is no zip, has
    // no such part or the part is no XML at all. A part cut at maxPartBytes or broken
    // midway keeps what was parsed before the break.
    static std::unique_ptr<pugi::xml_document> load(const std::filesystem::path& file, std::string_view name);

    // Visits the elements and text under `root` in document order without recursion
    // (parts can nest deeper than the stack bears). `enter(node)` answers whether to go
    // into the node's children; `leave(node)` follows every element, after its children.
    template <class Enter, class Leave>
    static void walk(pugi::xml_node root, Enter&& enter, Leave&& leave) {
        pugi::xml_node node = root.first_child();
        while (node) {
            if (enter(node) && node.first_child()) {
                node = node.first_child();
                continue;
            }
            if (node.type() == pugi::node_element) leave(node);
            while (node && !node.next_sibling()) {
                node = node.parent();
                if (node == root) return;
                leave(node);
            }
            node = node.next_sibling();
        }
    }

    ZipXml() = delete;
};

} // namespace pebblenook
