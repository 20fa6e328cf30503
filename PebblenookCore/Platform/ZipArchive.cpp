#include "PebblenookCore/Platform/ZipArchive.hpp"

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pebblenook::platform {

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::ZipArchive(const std::filesystem::path& file) {
    int error = 0;
    archive_.reset(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive_) throw std::runtime_error("not a readable zip: " + file.filename().string());
}

ZipArchive::~ZipArchive() = default;

std::optional<ZipArchive::Entry> ZipArchive::read(std::string_view name, std::size_t maxBytes) const {
    Entry entry;
    // One byte past the limit tells a cut entry from one that fits exactly.
    const bool whole = inflate(name, maxBytes + 1, [&](std::string_view piece) {
        entry.bytes.append(piece);
        return true;
    });
    if (!whole) return std::nullopt;
    if (entry.bytes.size() > maxBytes) {
        entry.bytes.resize(maxBytes);
        entry.cut = true;
    }
    return entry;
}

bool ZipArchive::inflate(std::string_view name, std::size_t maxBytes,
                         const std::function<bool(std::string_view piece)>& take) const {
    const std::string wanted(name);
    const auto index = zip_name_locate(archive_.get(), wanted.c_str(), 0);
    if (index < 0) return false;
    struct FileCloser {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
    if (!file) return false;
    // The header's size is the archive's word, not a fact: the loop reads what inflates.
    std::vector<char> buffer(65536);
    for (std::size_t left = maxBytes; left > 0;) {
        const auto got = zip_fread(file.get(), buffer.data(), std::min(buffer.size(), left));
        if (got < 0) return false;
        if (got == 0) break;
        left -= std::size_t(got);
        if (!take(std::string_view(buffer.data(), std::size_t(got)))) break;
    }
    return true;
}

} // namespace pebblenook::platform
