#include "PebblenookCore/Platform/ZipArchive.hpp"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

namespace pebblenook::platform {

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::ZipArchive(const std::filesystem::path& file) {
    int error = 0;
    archive_.reset(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive_) throw std::runtime_error("not a readable zip: " + file.filename().string());
}

ZipArchive::~ZipArchive() = default;

std::optional<ZipArchive::Entry> ZipArchive::read(std::string_view name, std::size_t maxBytes) const {
    const std::string wanted(name);
    const auto index = zip_name_locate(archive_.get(), wanted.c_str(), 0);
    if (index < 0) return std::nullopt;
    struct FileCloser {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
    if (!file) return std::nullopt;

    Entry entry;
    // The header's size is the archive's word, not a fact: it only sizes the first buffer.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        entry.bytes.reserve(std::min<std::size_t>(std::size_t(stat.size), maxBytes));
    }
    char buffer[65536];
    for (;;) {
        const auto room = maxBytes - entry.bytes.size();
        // One byte past the limit tells a cut entry from one that fits exactly.
        const auto got = zip_fread(file.get(), buffer, std::min<std::size_t>(sizeof buffer, room + 1));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (std::size_t(got) > room) {
            entry.bytes.append(buffer, room);
            entry.cut = true;
            break;
        }
        entry.bytes.append(buffer, std::size_t(got));
    }
    return entry;
}

} // namespace pebblenook::platform
