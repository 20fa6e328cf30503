#pragma once

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/Job.hpp"
#include "PebblenookCore/Platform/Picture.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/RecognizerPool.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

class Catalog;

// The "ocr" pass: reads the text shown in pictures and in the first pages of PDFs
// that carry little text of their own, once their document-text pass is done, on
// drives whose OCR switch is on. Several files are read at once, each with an
// engine borrowed from the shared pool (which bounds how many read at once).
class OCRWorker : public Worker {
public:
    static constexpr std::string_view passName = "ocr";
    static constexpr std::string_view jobClause = "f.pass_ocr = 0 AND d.ocr_enabled = 1 AND f.pass_text <> 0";
    static constexpr int batchLimit = 16;
    static constexpr std::int64_t defaultMaxChars = 65536;
    static constexpr int defaultConcurrency = 3;
    // Pictures are decoded at most this large on their longer side.
    static constexpr int maxPicturePixels = 2400;
    // A PDF gives its first pages, drawn at twice their size (capped like pictures).
    static constexpr int pdfPages = 3;
    static constexpr double pdfScale = 2;
    // Pictures narrower or lower than this are not read.
    static constexpr int minPictureSide = 32;
    // Recognised text shorter than this is noise, not text.
    static constexpr std::int64_t minTextChars = 12;
    // Readings of one file that may end their reader: each before the last leaves the file
    // to a later batch, read with a fresh reader; the last keeps what the other pictures give.
    static constexpr int readerTries = 3;

    // The pictures of a file to read text in, by its lower-case extension.
    using PictureReader = std::function<std::vector<platform::Picture>(const std::filesystem::path&,
                                                                       std::string_view ext, std::stop_token)>;

    // `reader` none: pictures(), which also the pass uses. `pool` must outlive the worker.
    explicit OCRWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics = Diagnostics::shared(),
                       PictureReader reader = {}, RecognizerPool& pool = RecognizerPool::shared());
    ~OCRWorker() override;

    std::string name() const override { return std::string(passName); }
    // Counts the files whose outcome was written; throws only when the job query fails.
    int runBatch(int limit, std::stop_token stop) override;

    // The recognised lines of `picture` joined by line feeds; '' for a picture under
    // minPictureSide. Throws what TextRecognizer::recognize throws: its OverBound (with
    // the lines read before) when the picture is not read to its end within `bound` of CPU
    // time, its ReaderEnded or NotStarted. After `stop` the text may be cut short.
    static std::string recognize(platform::TextRecognizer& recognizer, const platform::Picture& picture,
                                 std::stop_token stop = {},
                                 std::chrono::milliseconds bound = platform::TextRecognizer::defaultBound);
    // The same of a picture handed over, let go before the engine copies it.
    static std::string recognize(platform::TextRecognizer& recognizer, platform::Picture&& picture,
                                 std::stop_token stop = {},
                                 std::chrono::milliseconds bound = platform::TextRecognizer::defaultBound);
    // The picture at no more than `maxPixel` pixels on its longer side, upright, within
    // the preview pass's pixel limits; none when it cannot be decoded.
    static std::optional<platform::Picture> loadImage(const std::filesystem::path& url, int maxPixel);
    // The first `pages` pages of a PDF at `scale` pixels a point, at most maxPicturePixels
    // on their longer side; a page that cannot be drawn is left out, an unreadable PDF gives none.
    // After `stop` no further page is drawn.
    static std::vector<platform::Picture> renderPDFPages(const std::filesystem::path& url, int pages, double scale,
                                                         std::stop_token stop = {});
    // The pictures the pass reads: a PDF's first pdfPages pages, else the image.
    static std::vector<platform::Picture> pictures(const std::filesystem::path& url, std::string_view ext,
                                                   std::stop_token stop);

    // The most characters kept per file, and the files read at once.
    std::int64_t maxChars = defaultMaxChars;
    int concurrency = defaultConcurrency;
    // The most CPU time one picture or page is read for; the text read by then is kept.
    std::chrono::milliseconds recognitionBound = platform::TextRecognizer::defaultBound;

private:
    enum class Outcome {
        written,   // the file's outcome was written
        left,      // the file stays to do
        noReader,  // the file stays to do, and no reader starts for the next either
    };
    Outcome process(const Job& job, platform::TextRecognizer& recognizer, std::stop_token stop) noexcept;
    // Notes, once until a reader starts again, that none does.
    void noteNoReader(const std::string& why);
    // Counts a reading of the file that ended its reader; returns the readings so far.
    int readerEnded(std::int64_t fileId);
    void forgetEndings(std::int64_t fileId);

    std::shared_ptr<Catalog> catalog_;
    Diagnostics& diagnostics_;
    PictureReader reader_;
    RecognizerPool& pool_;
    // Kept across batches while the worker lives, which is as long as the loop's.
    std::mutex endingsLock_;
    std::map<std::int64_t, int> endings_;
    std::atomic<bool> noReaderNoted_{false};
};

} // namespace pebblenook
