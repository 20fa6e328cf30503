#include "PebblenookCore/Work/TextWorker.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"
#include "PebblenookCore/Work/HtmlText.hpp"
#include "PebblenookCore/Work/LegacyWordText.hpp"
#include "PebblenookCore/Work/OpenDocumentText.hpp"
#include "PebblenookCore/Work/PdfText.hpp"
#include "PebblenookCore/Work/PlainText.hpp"
#include "PebblenookCore/Work/RichText.hpp"
#include "PebblenookCore/Work/WordprocessingText.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace pebblenook {

TextWorker::TextWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics, Reader reader)
    : catalog_(std::move(catalog)), diagnostics_(diagnostics), reader_(std::move(reader)) {
    if (!reader_) {
        reader_ = [](const auto& url, auto ext, auto maxChars, auto stop) { return extract(url, ext, maxChars, stop); };
    }
}

std::optional<std::string> TextWorker::extract(const std::filesystem::path& given, std::string_view ext,
                                               std::int64_t maxChars, std::stop_token stop) {
    // The readers open the file again by a name of this descriptor: whatever they
    // are, they read this regular file and never wait on a pipe or a device.
    std::optional<platform::RegularFile> opened;
    try {
        opened.emplace(given);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto url = opened->reopenPath();
    maxChars = std::max<std::int64_t>(maxChars, 0);
    // The document readers stop near this many bytes; a character is at most four,
    // and markup dropped later (NULs, white space) leaves room to spare.
    const auto budget = std::size_t(maxChars) * 4 + 64;
    std::optional<std::string> text;
    if (ext == "pdf") text = PdfText::read(url, maxChars, stop);
    else if (ext == "docx") text = WordprocessingText::read(url, budget, stop);
    else if (ext == "odt") text = OpenDocumentText::read(url, budget, stop);
    else if (ext == "doc") text = LegacyWordText::read(url, budget);
    else if (ext == "rtf" || ext == "rtfd") text = RichText::read(url, budget);
    else if (ext == "html" || ext == "htm") text = HtmlText::read(url, budget, stop);
    else return PlainText::read(url, ext, maxChars);
    if (!text) return std::nullopt;
    // A reader that stopped at its budget may have cut a character in two.
    return PlainText::finished(PlainText::decode(*text, true), maxChars);
}

int TextWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->jobs(jobClause, true, limit);
    int finished = 0;
    for (const auto& job : jobs) {
        if (stop.stop_requested()) break;
        const auto url = job.url();
        std::error_code error;
        if (!url || !std::filesystem::exists(*url, error)) {
            // Deleted from a drive that is still there; a drive that went away keeps the file to do.
            if (Job::gone(url, job.drive)) {
                catalog_->setPass("pass_text", 2, job.file);
                ++finished;
            }
            continue;
        }
        if (!job.claim()) continue;  // let go to a later batch, which reads it
        const Diagnostics::InFlight flight(diagnostics_, passName, job.file.path);
        std::string ext = job.file.ext;
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const auto text = reader_(*url, ext, maxChars, stop);
        // A read cut short by a stop, or by a drive that went away during it, says
        // nothing about the file: it stays to do.
        if (stop.stop_requested()) break;
        if (!Job::driveThere(job.drive, platform::MountTable::read())) continue;
        // The text of a file deleted or changed meanwhile lands nowhere; a changed file is read again.
        if (!catalog_->storeText(job.file, text, "native", "pass_text")) continue;
        ++finished;
        if (ext == "pdf" && text && graphemeCount(*text) > ocrThresholdChars) {
            catalog_->setPass("pass_ocr", 2, job.file);
        }
    }
    return finished;
}

} // namespace pebblenook
