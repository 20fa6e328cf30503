#include "PebblenookCore/Platform/PdfDocument.hpp"

#include "PebblenookCore/Platform/RegularFile.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace pebblenook::platform {

PdfDocument::PdfDocument(const std::filesystem::path& file) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
    // poppler keeps a descriptor of its own for as long as the document is open.
    const RegularFile opened(file);
    document_.reset(poppler::document::load_from_file(opened.reopenPath().string()));
    if (!document_) throw std::runtime_error("not a readable PDF: " + file.filename().string());
    if (document_->is_locked()) throw std::runtime_error("the PDF is locked: " + file.filename().string());
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::pageCount() const { return document_->pages(); }

std::string PdfDocument::pageText(int index) const {
    std::unique_ptr<poppler::page> page(index >= 0 && index < pageCount() ? document_->create_page(index) : nullptr);
    if (!page) return {};
    const auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

Picture PdfDocument::render(int index, double scale, int longestSide) const {
    std::unique_ptr<poppler::page> page(index >= 0 && index < pageCount() ? document_->create_page(index) : nullptr);
    if (!page) throw std::runtime_error("no page " + std::to_string(index + 1));
    const auto box = page->page_rect(poppler::crop_box);
    const double longer = std::max(box.width(), box.height());
    if (!(longer > 0)) throw std::runtime_error("page " + std::to_string(index + 1) + " has no size");
    // Half a pixel short, so that rounding up inside poppler stays within the side.
    const double resolution = 72.0 * std::min(scale, (std::max(longestSide, 1) - 0.5) / longer);

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image = renderer.render_page(page.get(), resolution, resolution);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        throw std::runtime_error("page " + std::to_string(index + 1) + " could not be drawn");
    }
    Picture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.rgb.resize(std::size_t(picture.width) * std::size_t(picture.height) * 3);
    const char* data = image.const_data();
    for (int y = 0; y < picture.height; ++y) {
        // Native-endian 32-bit ARGB: blue, green, red, alpha in memory on this platform.
        const auto* row = reinterpret_cast<const unsigned char*>(data + std::ptrdiff_t(y) * image.bytes_per_row());
        auto* out = &picture.rgb[std::size_t(y) * std::size_t(picture.width) * 3];
        for (int x = 0; x < picture.width; ++x) {
            out[x * 3 + 0] = row[x * 4 + 2];
            out[x * 3 + 1] = row[x * 4 + 1];
            out[x * 3 + 2] = row[x * 4 + 0];
        }
    }
    return picture;
}

} // namespace pebblenook::platform
