#include "PebblenookCore/Work/WordprocessingText.hpp"

#include "PebblenookCore/Work/ZipXml.hpp"

#include <cstring>

namespace pebblenook {

std::optional<std::string> WordprocessingText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    const auto document = ZipXml::load(file, "word/document.xml");
    if (!document) return std::nullopt;
    std::string text;
    const auto is = [](const pugi::xml_node& node, const char* name) { return std::strcmp(node.name(), name) == 0; };
    ZipXml::walk(
        *document,
        [&](const pugi::xml_node& node) {
            if (text.size() >= maxBytes) return false;
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                if (is(node.parent(), "w:t")) text += node.value();
                return false;
            }
            if (is(node, "w:tab") || is(node, "w:ptab")) text += '\t';
            else if (is(node, "w:br") || is(node, "w:cr")) text += '\n';
            else if (is(node, "w:noBreakHyphen")) text += '-';
            // Deleted revisions, field instructions and the properties of runs and paragraphs.
            return !(is(node, "w:del") || is(node, "w:instrText") || is(node, "w:rPr") || is(node, "w:pPr") ||
                     is(node, "w:sectPr"));
        },
        [&](const pugi::xml_node& node) {
            if (is(node, "w:p")) text += '\n';
            else if (is(node, "w:tc")) text += '\t';
        });
    return text;
}

} // namespace pebblenook
