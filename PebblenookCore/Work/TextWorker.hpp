#pragma once

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

class Catalog;

// The "text" pass: reads the text documents carry themselves (PDF, word-processor,
// rich-text and web documents, subtitles and plain text) from mounted drives into
// the catalogue's text store, one file after another.
class TextWorker : public Worker {
public:
    static constexpr std::string_view passName = "text";
    static constexpr std::string_view jobClause = "f.pass_text = 0";
    // The files the loop hands this pass per batch.
    static constexpr int batchLimit = 16;
    // A PDF with more characters of its own than this is not read again by OCR.
    static constexpr std::int64_t ocrThresholdChars = 200;
    static constexpr std::int64_t defaultMaxChars = 65536;

    // Reads a file's text as extract() does.
    using Reader = std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view ext,
                                                            std::int64_t maxChars, std::stop_token)>;

    // `reader` none: extract().
    explicit TextWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics = Diagnostics::shared(),
                        Reader reader = {});

    std::string name() const override { return std::string(passName); }
    // Counts the files read and those gone from a drive that is still there. Throws
    // when the job query or a catalogue write fails; files before keep their results.
    int runBatch(int limit, std::stop_token stop) override;

    // The text of the file by its lower-case extension: without NUL characters, at most
    // `maxChars` characters, trimmed; none when it cannot be read, is no regular file or
    // holds no text. After `stop` what it gives may be cut short.
    static std::optional<std::string> extract(const std::filesystem::path& url, std::string_view ext,
                                              std::int64_t maxChars, std::stop_token stop = {});

    // The most characters kept per file; also bounds how much is read.
    std::int64_t maxChars = defaultMaxChars;

private:
    std::shared_ptr<Catalog> catalog_;
    Diagnostics& diagnostics_;
    Reader reader_;
};

} // namespace pebblenook
