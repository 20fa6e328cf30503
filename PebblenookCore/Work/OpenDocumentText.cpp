#include "PebblenookCore/Work/OpenDocumentText.hpp"

#include "PebblenookCore/Work/ZipXml.hpp"

#include <algorithm>
#include <cstring>

namespace pebblenook {

std::optional<std::string> OpenDocumentText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    const auto document = ZipXml::load(file, "content.xml");
    if (!document) return std::nullopt;
    const auto body = document->child("office:document-content").child("office:body").child("office:text");
    if (!body) return std::nullopt;
    std::string text;
    const auto is = [](const pugi::xml_node& node, const char* name) { return std::strcmp(node.name(), name) == 0; };
    ZipXml::walk(
        body,
        [&](const pugi::xml_node& node) {
            if (text.size() >= maxBytes) return false;
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                text += node.value();
                return false;
            }
            if (is(node, "text:s")) text.append(std::size_t(std::clamp(node.attribute("text:c").as_int(1), 1, 1024)), ' ');
            else if (is(node, "text:tab")) text += '\t';
            else if (is(node, "text:line-break")) text += '\n';
            return !(is(node, "text:tracked-changes") || is(node, "office:annotation") ||
                     is(node, "text:sequence-decls") || is(node, "text:variable-decls"));
        },
        [&](const pugi::xml_node& node) {
            if (is(node, "text:p") || is(node, "text:h")) text += '\n';
            else if (is(node, "table:table-cell")) text += '\t';
        });
    return text;
}

} // namespace pebblenook
