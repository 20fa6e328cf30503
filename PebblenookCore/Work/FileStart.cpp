#include "PebblenookCore/Work/FileStart.hpp"

#include <algorithm>
#include <fstream>

namespace pebblenook {

std::optional<FileStart> FileStart::read(const std::filesystem::path& file, std::size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The size only fits the buffer to small files; the read decides what is there.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    FileStart start;
    start.bytes.resize(error ? maxBytes : std::min<std::size_t>(std::size_t(size), maxBytes));
    in.read(start.bytes.data(), std::streamsize(start.bytes.size()));
    if (in.bad()) return std::nullopt;
    start.bytes.resize(std::size_t(in.gcount()));
    start.cut = in.peek() != std::char_traits<char>::eof();
    return start;
}

} // namespace pebblenook
