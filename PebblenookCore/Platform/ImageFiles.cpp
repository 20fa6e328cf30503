#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "PebblenookCore/Platform/EnvironmentLock.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace pebblenook::platform {

namespace {

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        {
            // libvips sets VIPSHOME as it starts, unless it is set: it is set here.
            const std::lock_guard held(environmentLock());
            vips_guess_prefix("pebblenook", "VIPSHOME");
        }
        if (VIPS_INIT("pebblenook") != 0) throw std::runtime_error("libvips could not start");
        vips_concurrency_set(2);
        vips_cache_set_max(0);
        // Damage is reported through the calls' errors; the log would only repeat it.
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// libvips keeps one error buffer for the process; take what this call left in it.
[[noreturn]] void fail(const std::string& what) {
    std::string detail;
    if (char* text = vips_error_buffer_copy()) {
        detail = text;
        g_free(text);
    }
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    throw std::runtime_error(detail.empty() ? what : what + ": " + detail);
}

// 8-bit sRGB, three bands, alpha flattened onto white.
Picture toPicture(Image image) {
    VipsImage* out = nullptr;
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) fail("colour conversion failed");
    image.reset(out);
    if (vips_image_hasalpha(image.get())) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        const int result = vips_flatten(image.get(), &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (result != 0) fail("flattening failed");
        image.reset(out);
    }
    if (image->Bands > 3) {
        if (vips_extract_band(image.get(), &out, 0, "n", 3, nullptr) != 0) fail("band extraction failed");
        image.reset(out);
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), &out, nullptr) != 0) fail("conversion to 8 bits failed");
        image.reset(out);
    }
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image.get(), &length);
    if (!memory) fail("decoding failed");
    Picture picture;
    picture.width = image->Xsize;
    picture.height = image->Ysize;
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    picture.rgb.assign(bytes, bytes + length);
    g_free(memory);
    if (picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3) {
        throw std::runtime_error("unexpected picture layout");
    }
    return picture;
}

// The general loader (ImageMagick) also reads drawings and scripts (SVG, MVG, MSL)
// that name other files, on the drive or off it, and draws them in. It is let read only
// the raster types it is here for, known by their first bytes.
bool generalLoaderAllowed(std::span<const std::uint8_t> start) {
    static constexpr std::string_view signatures[] = {
        "BM",                                   // BMP
        "8BPS",                                 // Photoshop
        std::string_view("\0\0\1\0", 4),       // icon
        std::string_view("\0\0\2\0", 4),       // cursor
        "gimp xcf",                             // GIMP
        "DDS ",                                 // DirectDraw surface
    };
    const std::string_view bytes(reinterpret_cast<const char*>(start.data()), start.size());
    return std::any_of(std::begin(signatures), std::end(signatures),
                       [&](std::string_view signature) { return bytes.starts_with(signature); });
}

bool isGeneralLoader(const char* loader) {
    return loader && std::string_view(loader).find("agick") != std::string_view::npos;
}

// Whether libvips's choice of loader for the opened file may read it.
bool loaderAllowed(const RegularFile& opened) {
    const char* loader = vips_foreign_find_load(opened.reopenPath().c_str());
    if (!loader) {
        vips_error_clear();
        return true;  // no loader: the load fails by itself
    }
    if (!isGeneralLoader(loader)) return true;
    std::array<std::uint8_t, 16> start{};
    const auto got = ::pread(opened.descriptor(), start.data(), start.size(), 0);
    return got > 0 && generalLoaderAllowed(std::span(start.data(), std::size_t(got)));
}

bool loaderAllowed(std::span<const std::uint8_t> bytes) {
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        vips_error_clear();
        return true;
    }
    return !isGeneralLoader(loader) || generalLoaderAllowed(bytes);
}

} // namespace

std::optional<ImageFiles::Header> ImageFiles::header(const std::filesystem::path& file) {
    start();
    std::optional<RegularFile> opened;
    try {
        opened.emplace(file);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (!loaderAllowed(*opened)) return std::nullopt;
    // libvips may open the name again while the image lives; the descriptor outlives it.
    Image image(vips_image_new_from_file(opened->reopenPath().c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    if (image->Xsize <= 0 || image->Ysize <= 0) return std::nullopt;
    Header header{{image->Xsize, image->Ysize}, {}};
    const char* loader = nullptr;
    if (vips_image_get_typeof(image.get(), "vips-loader") && vips_image_get_string(image.get(), "vips-loader", &loader) == 0) {
        header.loader = loader;
    }
    return header;
}

std::optional<ImageFiles::Size> ImageFiles::size(const std::filesystem::path& file) {
    const auto found = header(file);
    if (!found) return std::nullopt;
    return found->size;
}

Picture ImageFiles::thumbnail(const std::filesystem::path& file, int side) {
    start();
    VipsImage* out = nullptr;
    side = std::max(side, 1);
    const RegularFile opened(file);
    if (!loaderAllowed(opened)) throw std::runtime_error("no preview of " + file.filename().string());
    if (vips_thumbnail(opened.reopenPath().c_str(), &out, side, "height", side, "size", VIPS_SIZE_DOWN, "fail_on",
                       VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
        fail("no preview of " + file.filename().string());
    }
    return toPicture(Image(out));
}

Picture ImageFiles::thumbnail(std::span<const std::uint8_t> bytes, int side) {
    start();
    VipsImage* out = nullptr;
    side = std::max(side, 1);
    if (!loaderAllowed(bytes)) throw std::runtime_error("no preview of the embedded picture");
    // libvips reads the buffer without changing it.
    if (vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), &out, side, "height", side,
                              "size", VIPS_SIZE_DOWN, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
        fail("no preview of the embedded picture");
    }
    return toPicture(Image(out));
}

void ImageFiles::writeJPEG(const Picture& picture, const std::filesystem::path& file, double quality) {
    start();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3) {
        throw std::runtime_error("cannot write an empty picture to " + file.string());
    }
    Image image(vips_image_new_from_memory(picture.rgb.data(), picture.rgb.size(), picture.width, picture.height, 3,
                                           VIPS_FORMAT_UCHAR));
    if (!image) fail("cannot write " + file.string());
    image->Type = VIPS_INTERPRETATION_sRGB;

    static std::atomic<unsigned> serial{0};
    auto temporary = file;
    temporary += ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    const int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
    if (vips_jpegsave(image.get(), temporary.c_str(), "Q", q, "strip", TRUE, nullptr) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        fail("cannot write " + file.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + file.string() + ": " + error.message());
    }
}

} // namespace pebblenook::platform
