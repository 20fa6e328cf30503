#include "PebblenookCore/Platform/MountTable.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace pebblenook::platform {

namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                out.push_back(char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const auto end = line.find(' ', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <class T>
bool number(std::string_view text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::optional<MountTable::Entry> parseLine(std::string_view line) {
    const auto fields = split(line);
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (fields.size() < 7 || separator + 3 > fields.size()) return std::nullopt;

    MountTable::Entry entry;
    const auto devices = fields[2];
    const auto colon = devices.find(':');
    if (colon == std::string_view::npos || !number(fields[0], entry.mountId) || !number(fields[1], entry.parentId) ||
        !number(devices.substr(0, colon), entry.major) || !number(devices.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.mountOptions = std::string(fields[5]);
    entry.fileSystemType = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    entry.superOptions = separator + 3 < fields.size() ? std::string(fields[separator + 3]) : std::string();
    return entry;
}

bool isPrefix(const std::filesystem::path& prefix, const std::filesystem::path& path) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        if (q->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

bool hasOption(std::string_view options, std::string_view wanted) {
    std::size_t start = 0;
    while (start <= options.size()) {
        auto end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        if (options.substr(start, end - start) == wanted) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool MountTable::Entry::isReadOnly() const { return hasOption(mountOptions, "ro") || hasOption(superOptions, "ro"); }

bool MountTable::Entry::mountsWholeFileSystem() const { return root == "/"; }

std::optional<std::string> MountTable::Entry::folderOf(const std::filesystem::path& path) const {
    const auto point = withoutTrailingSeparator(mountPoint);
    const auto wanted = withoutTrailingSeparator(path);
    if (!isPrefix(point, wanted)) return std::nullopt;
    std::filesystem::path folder(root.empty() ? std::string("/") : root);
    if (const auto below = wanted.lexically_relative(point); !below.empty() && below != ".") folder /= below;
    auto text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto entry = parseLine(text.substr(start, end - start))) table.entries_.push_back(std::move(*entry));
        start = end + 1;
    }
    return table;
}

MountTable MountTable::read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::optional<MountTable::Entry> MountTable::entryAt(const std::filesystem::path& path) const {
    const auto wanted = path.lexically_normal();
    std::optional<Entry> found;
    for (const auto& entry : entries_) {
        if (entry.mountPoint.lexically_normal() == wanted ||
            (entry.mountPoint / "").lexically_normal() == (wanted / "").lexically_normal()) {
            found = entry;
        }
    }
    return found;
}

std::optional<MountTable::Entry> MountTable::entryContaining(const std::filesystem::path& path) const {
    const auto wanted = path.lexically_normal();
    std::optional<Entry> best;
    std::size_t bestLength = 0;
    for (const auto& entry : entries_) {
        if (!isPrefix(entry.mountPoint.lexically_normal(), wanted)) continue;
        const std::size_t length = entry.mountPoint.lexically_normal().string().size();
        if (!best || length >= bestLength) {
            best = entry;
            bestLength = length;
        }
    }
    return best;
}

} // namespace pebblenook::platform
