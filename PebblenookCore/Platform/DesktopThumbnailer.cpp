/*
 * Finds and runs freedesktop thumbnailers. preview() maps an extension to a MIME type; forType()
 * scans each data folder's thumbnailers folder, and read() parses each .thumbnailer file into an
 * Entry whose program is resolved through PATH. run() fills the entry's field codes through
 * arguments() and starts the program with ChildProcess::run under a time limit, with caps on
 * messages and on file size. It then checks the picture left in a private temporary folder before
 * shrinking it. Once an entry is found, every failure is thrown as std::runtime_error, and the
 * folder is removed either way.
 */
#include "PebblenookCore/Platform/DesktopThumbnailer.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/FileTypeHandler.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace pebblenook::platform {

namespace fs = std::filesystem;

namespace {

// A regular file, symlinks followed, that this process may execute; a status error counts as not a
// file.
bool executable(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A program named without a folder is looked for in PATH, as the desktop does.
std::optional<fs::path> installedProgram(const std::string& name) {
    // Absolute names are checked as they are; any other name with a slash is refused rather than
    // resolved against the working folder.
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') return executable(name) ? std::optional<fs::path>(name) : std::nullopt;
    if (name.find('/') != std::string::npos) return std::nullopt;
    const char* value = std::getenv("PATH");
    // An unset or empty PATH falls back to this fixed list.
    std::string_view list = value && *value ? value : "/usr/local/bin:/usr/bin:/bin";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto dir = list.substr(0, colon);
        // Empty and relative PATH entries are skipped, so the current folder is never searched.
        if (!dir.empty() && dir.front() == '/' && executable(fs::path(dir) / name)) return fs::path(dir) / name;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// An Exec line split as the desktop entry format says: blanks between arguments,
// double quotes around one, and in quotes a backslash before " ` $ or \.
std::vector<std::string> execWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash escapes any following character, not only the four; one at the very end
            // of the line is kept as it is.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            // A run of blanks gives a single break.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            // A quote starts a word even if the word stays empty, so "" gives an empty argument.
            if (c == '"') {
                quoted = true;
            } else {
                word += c;
            }
        }
    }
    // An unclosed quote still ends the last word at the end of the line.
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> listed(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const auto semicolon = value.find(';');
        // Empty items are dropped: "a;;b;" gives a and b.
        if (semicolon != 0) items.emplace_back(value.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        value.remove_prefix(semicolon + 1);
    }
    return items;
}

std::string fileURI(const fs::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        // Everything but unreserved characters and slashes becomes %XX in upper-case hex: a space
        // gives %20, and each byte of a multibyte UTF-8 character is escaped on its own.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Deletes the folder and all it holds on scope exit, ignoring errors, so run() cleans up on every
// return and throw.
class RemovedFolder {
public:
    explicit RemovedFolder(fs::path path) : path_(std::move(path)) {}
    ~RemovedFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RemovedFolder(const RemovedFolder&) = delete;
    RemovedFolder& operator=(const RemovedFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

std::optional<DesktopThumbnailer::Entry> DesktopThumbnailer::read(const fs::path& file) {
    std::ifstream in(file);
    std::string line, tryExec, exec, types;
    bool inEntry = false;
    while (std::getline(in, line)) {
        // A trailing CR is dropped, so files with CRLF line ends still match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Only keys in the [Thumbnailer Entry] group count; any later group header ends it.
            inEntry = line == "[Thumbnailer Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || line.starts_with('#') || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        auto value = line.substr(equals + 1);
        // Spaces around the = are trimmed; a repeated key keeps its last value.
        value.erase(0, value.find_first_not_of(' '));
        if (key == "TryExec") tryExec = value;
        if (key == "Exec") exec = value;
        if (key == "MimeType") types = value;
    }
    if (!tryExec.empty() && !installedProgram(tryExec)) return std::nullopt;
    auto words = execWords(exec);
    if (words.empty()) return std::nullopt;
    const auto program = installedProgram(words.front());
    if (!program) return std::nullopt;
    // The program is dropped from the words; the rest keep their field codes for arguments().
    words.erase(words.begin());
    return Entry{*program, std::move(words), listed(types)};
}

std::optional<DesktopThumbnailer::Entry> DesktopThumbnailer::forType(std::string_view mimeType) {
    for (const auto& dir : FileTypeHandler::dataFolders()) {
        std::vector<fs::path> files;
        std::error_code error;
        // A missing or unreadable folder yields no files, and the scan goes on with the next
        // folder.
        for (fs::directory_iterator it(dir / "thumbnailers", error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".thumbnailer") files.push_back(it->path());
        }
        // Within a folder, by name, so the choice does not depend on the folder's order.
        std::sort(files.begin(), files.end());
        // The first entry that both reads and lists the exact type wins; a broken file does not
        // stop the search.
        for (const auto& file : files) {
            auto entry = read(file);
            if (entry && std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), mimeType) != entry->mimeTypes.end()) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> DesktopThumbnailer::arguments(const Entry& entry, const fs::path& input,
                                                      const fs::path& output, int size) {
    std::vector<std::string> out;
    for (const auto& word : entry.arguments) {
        std::string argument;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // A lone % at the end of a word is kept literally.
            if (word[i] != '%' || i + 1 == word.size()) {
                argument += word[i];
                continue;
            }
            // Example: "--size=%s" with size 256 gives "--size=256"; "%x" alone gives an empty
            // argument.
            switch (word[++i]) {
            case 'i': argument += input.string(); break;
            case 'u': argument += fileURI(input); break;
            case 'o': argument += output.string(); break;
            case 's': argument += std::to_string(size); break;
            case '%': argument += '%'; break;
            default: break;  // codes the thumbnailer format does not define stand for nothing
            }
        }
        out.push_back(std::move(argument));
    }
    return out;
}

Picture DesktopThumbnailer::run(const Entry& entry, const fs::path& file, int size, std::chrono::milliseconds timeout) {
    // An absolute input path can never be read as an option.
    const auto input = fs::absolute(file);
    // Removed on every return and throw, after the child has been reaped or killed.
    const RemovedFolder folder(PrivateTempFolder::createFolder("thumbnailer-"));
    const auto output = folder.path() / "preview.png";
    const auto name = entry.program.filename().string();
    // The cap holds while it runs: a crafted file must not fill the RAM-backed folder first.
    const auto result = ChildProcess::run(entry.program, arguments(entry, input, output, size), timeout,
                                          maxMessageBytes, maxPictureBytes);
    // ChildProcess::run gives nothing both on a time-out and when the program could not be
    // started; both throw here.
    if (!result) throw std::runtime_error(name + " did not finish in time");
    if (result->exitStatus != 0 || result->outputCut) throw std::runtime_error(name + " failed");
    struct stat status {};
    // lstat, not stat: a symlink left as preview.png is not followed and is refused as not a
    // regular file.
    if (::lstat(output.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        throw std::runtime_error(name + " wrote no picture");
    }
    if (std::uintmax_t(status.st_size) > maxPictureBytes) throw std::runtime_error(name + " wrote too much");
    const auto header = ImageFiles::header(output);
    // Multiplied in 64 bits so large sides cannot overflow int: 10000 × 10000 is 100,000,000, over
    // the 64,000,000 cap.
    if (!header || std::int64_t(header->size.width) * header->size.height > maxPicturePixels) {
        throw std::runtime_error(name + " wrote no usable picture");
    }
    return ImageFiles::thumbnail(output, size);
}

std::optional<Picture> DesktopThumbnailer::preview(const fs::path& file, std::string_view extension, int size) {
    // No extension, type or handler gives nothing rather than an error; only run() throws.
    if (extension.empty()) return std::nullopt;
    const auto type = FileTypeHandler::mimeType(extension);
    if (!type) return std::nullopt;
    const auto entry = forType(*type);
    if (!entry) return std::nullopt;
    return run(*entry, file, size);
}

} // namespace pebblenook::platform
