#include "PebblenookCore/Work/ZipXml.hpp"

#include "PebblenookCore/Platform/ZipArchive.hpp"

#include <stdexcept>

namespace pebblenook {

std::unique_ptr<pugi::xml_document> ZipXml::load(const std::filesystem::path& file, std::string_view name) {
    std::optional<platform::ZipArchive::Entry> part;
    try {
        part = platform::ZipArchive(file).read(name, maxPartBytes);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
    if (!part) return nullptr;
    auto document = std::make_unique<pugi::xml_document>();
    // A run holding only a space is a word break, so such text is kept.
    const auto result = document->load_buffer(part->bytes.data(), part->bytes.size(),
                                              pugi::parse_default | pugi::parse_ws_pcdata_single);
    // A broken part keeps the tree parsed before the break.
    if (!result && !document->first_child()) return nullptr;
    return document;
}

} // namespace pebblenook
