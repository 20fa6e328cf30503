#include "PebblenookCore/Work/OCRWorker.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/PdfDocument.hpp"
#include "PebblenookCore/Work/PlainText.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace pebblenook {

OCRWorker::OCRWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics, PictureReader reader,
                     RecognizerPool& pool)
    : catalog_(std::move(catalog)), diagnostics_(diagnostics), reader_(std::move(reader)), pool_(pool) {
    if (!reader_) reader_ = pictures;
}

OCRWorker::~OCRWorker() = default;

namespace {

std::string joined(const std::vector<platform::TextRecognizer::Line>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line.text;
    }
    return text;
}

} // namespace

std::string OCRWorker::recognize(platform::TextRecognizer& recognizer, const platform::Picture& picture,
                                 std::stop_token stop, std::chrono::milliseconds bound) {
    if (picture.width < minPictureSide || picture.height < minPictureSide) return {};
    return joined(recognizer.recognize(
        picture, [&stop] { return stop.stop_requested(); }, platform::TextRecognizer::Threshold::Global, bound));
}

std::string OCRWorker::recognize(platform::TextRecognizer& recognizer, platform::Picture&& picture,
                                 std::stop_token stop, std::chrono::milliseconds bound) {
    if (picture.width < minPictureSide || picture.height < minPictureSide) return {};
    return joined(recognizer.recognize(std::move(picture), [&stop] { return stop.stop_requested(); }, bound));
}

std::optional<platform::Picture> OCRWorker::loadImage(const std::filesystem::path& url, int maxPixel) {
    std::string ext = url.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto photo = ThumbnailWorker::photo(url, ext, maxPixel);
    if (!photo) return std::nullopt;
    return std::move(photo->image);
}

std::vector<platform::Picture> OCRWorker::renderPDFPages(const std::filesystem::path& url, int pages, double scale,
                                                        std::stop_token stop) {
    std::vector<platform::Picture> pictures;
    try {
        const platform::PdfDocument document(url);
        const int count = std::min(document.pageCount(), pages);
        for (int page = 0; page < count && !stop.stop_requested(); ++page) {
            try {
                pictures.push_back(document.render(page, scale, maxPicturePixels));
            } catch (const std::runtime_error&) {
                // A page that cannot be drawn gives no picture; the next may.
            }
        }
    } catch (const std::runtime_error&) {
    }
    return pictures;
}

std::vector<platform::Picture> OCRWorker::pictures(const std::filesystem::path& url, std::string_view ext,
                                                  std::stop_token stop) {
    if (ext == "pdf") return renderPDFPages(url, pdfPages, pdfScale, stop);
    std::vector<platform::Picture> found;
    if (auto picture = loadImage(url, maxPicturePixels)) found.push_back(std::move(*picture));
    return found;
}

int OCRWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->jobs(jobClause, true, limit);
    if (jobs.empty()) return 0;

    // A sliding window: each reader takes the next file as soon as its last one is done,
    // and borrows an engine for the file's reading only.
    std::atomic<std::size_t> next{0};
    std::atomic<int> finished{0};
    std::atomic<bool> noEngine{false};
    {
        std::vector<std::jthread> readers;
        const auto count = std::min<std::size_t>(std::size_t(std::max(concurrency, 1)), jobs.size());
        for (std::size_t i = 0; i < count; ++i) {
            readers.emplace_back([&] {
                while (!stop.stop_requested() && !noEngine) {
                    const auto index = next.fetch_add(1);
                    if (index >= jobs.size()) break;
                    std::optional<RecognizerPool::Lease> recognizer;
                    try {
                        recognizer = pool_.take(platform::TextRecognizer::Level::Accurate, stop);
                    } catch (const std::runtime_error& error) {
                        // No English data, or no reader starts: the files stay to do.
                        noteNoReader(error.what());
                        noEngine = true;
                        break;
                    }
                    if (!recognizer) break;
                    switch (process(jobs[index], **recognizer, stop)) {
                    case Outcome::written:
                        finished.fetch_add(1);
                        break;
                    case Outcome::left:
                        break;
                    case Outcome::noReader:
                        noEngine = true;
                        break;
                    }
                }
            });
        }
    }
    return finished.load();
}

void OCRWorker::noteNoReader(const std::string& why) {
    if (!noReaderNoted_.exchange(true)) diagnostics_.note("ocr: no text reader (" + why + "); pictures stay to do");
}

int OCRWorker::readerEnded(std::int64_t fileId) {
    const std::lock_guard held(endingsLock_);
    return ++endings_[fileId];
}

void OCRWorker::forgetEndings(std::int64_t fileId) {
    const std::lock_guard held(endingsLock_);
    endings_.erase(fileId);
}

OCRWorker::Outcome OCRWorker::process(const Job& job, platform::TextRecognizer& recognizer,
                                      std::stop_token stop) noexcept {
    try {
        const auto url = job.url();
        std::error_code error;
        if (!url || !std::filesystem::exists(*url, error)) {
            // Deleted from a drive that is still there; a drive that went away keeps the file to do.
            if (!Job::gone(url, job.drive)) return Outcome::left;
            catalog_->setPass("pass_ocr", 2, job.file);
            forgetEndings(job.file.id);
            return Outcome::written;
        }
        if (!job.claim()) return Outcome::left;  // let go to a later batch, which reads it
        const Diagnostics::InFlight flight(diagnostics_, passName, job.file.path);
        std::string ext = job.file.ext;
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        auto pictures = reader_(*url, ext, stop);

        std::string text;
        std::int64_t chars = 0;
        // The readings of the file that ended their reader, once this one did.
        std::optional<int> tries;
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            if (stop.stop_requested()) break;
            const auto page = ext == "pdf" ? " (page " + std::to_string(index + 1) + ")" : std::string();
            try {
                // Handed over: the engine's copy is the only one held while it reads.
                const auto read = recognize(recognizer, std::move(pictures[index]), stop, recognitionBound);
                text += read;
                chars += graphemeCount(read);
            } catch (const platform::TextRecognizer::OverBound& over) {
                // What was read before the bound is kept; the pass goes on to the next picture.
                const auto read = joined(over.lines());
                text += read;
                chars += graphemeCount(read);
                diagnostics_.note(std::string(read.empty() ? "ocr: not readable (" : "ocr: read in part (") +
                                  over.what() + "): " + job.file.path + page);
            } catch (const platform::TextRecognizer::NotStarted& why) {
                // None of the file's doing: it stays to do, and so do the files after it.
                noteNoReader(why.what());
                return Outcome::noReader;
            } catch (const std::exception& ended) {
                // The reader ended on the picture (or the reading failed otherwise): a fresh
                // one reads the file again in a later batch. The last try reads on and keeps
                // what the other pictures give, so a picture that always ends its reader
                // cannot hold the pass on its file.
                if (!tries) tries = readerEnded(job.file.id);
                if (*tries < readerTries) {
                    diagnostics_.note("ocr: to be read again (" + std::string(ended.what()) + "): " + job.file.path +
                                      page);
                    return Outcome::left;
                }
                diagnostics_.note("ocr: not readable (" + std::to_string(*tries) + " tries, last: " + ended.what() +
                                  "): " + job.file.path + page);
            }
            text += '\n';
            ++chars;
            if (chars >= maxChars) break;
        }
        if (recognizer.readerId() != 0) noReaderNoted_ = false;
        // A read cut short by a stop, or by a drive that went away during it, says
        // nothing about the file: it stays to do.
        if (stop.stop_requested() || !Job::driveThere(job.drive, platform::MountTable::read())) return Outcome::left;
        std::optional<std::string> stored = PlainText::finished(std::move(text), maxChars);
        if (stored && graphemeCount(*stored) < minTextChars) stored.reset();
        // The text of a file deleted or changed meanwhile lands nowhere; a changed file is read again.
        const bool written = catalog_->storeText(job.file, stored, "ocr", "pass_ocr");
        forgetEndings(job.file.id);
        return written ? Outcome::written : Outcome::left;
    } catch (...) {
        return Outcome::left;
    }
}

} // namespace pebblenook
