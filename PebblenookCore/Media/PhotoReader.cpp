#include "PebblenookCore/Media/MediaInfo.hpp"

#include "PebblenookCore/Media/MediaLibraries.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <exception>
#include <limits>

namespace pebblenook {

namespace {

// A text tag; a missing tag or one of another type gives none.
std::optional<std::string> exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
    return found->toString();
}

std::optional<std::string> xmpText(const Exiv2::XmpData& xmp, const char* key) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found == xmp.end() || found->typeId() != Exiv2::xmpText) return std::nullopt;
    return found->toString();
}

void readProperties(MediaInfo& info, const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp) {
    info.make = MediaInfo::clean(exifText(exif, "Exif.Image.Make"));
    info.model = MediaInfo::clean(exifText(exif, "Exif.Image.Model"));
    info.lens = MediaInfo::clean(exifText(exif, "Exif.Photo.LensModel"));
    if (!info.lens) info.lens = MediaInfo::clean(xmpText(xmp, "Xmp.aux.Lens"));

    auto date = exifText(exif, "Exif.Photo.DateTimeOriginal");
    if (!date) date = exifText(exif, "Exif.Image.DateTime");
    if (date) info.shotAt = MediaInfo::parseEXIFDate(*date);

    const auto iso = exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings"));
    if (iso != exif.end() && iso->count() > 0) {
        const long value = iso->toLong(0);
        if (value >= 1 && value <= std::numeric_limits<int>::max()) info.iso = int(value);
    }

    const auto focal = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength"));
    if (focal != exif.end() && focal->count() > 0) {
        const double value = focal->toFloat(0);
        if (std::isfinite(value) && value > 0) info.focalMM = std::round(value * 10) / 10;
    }
}

} // namespace

MediaInfo MediaInfo::photo(const std::filesystem::path& url, std::string_view ext) {
    MediaInfo info;
    info.codec = photoFormat(ext);
    MediaLibraries::prepare();
    try {
        const platform::RegularFile opened(url);
        auto image = Exiv2::ImageFactory::open(opened.reopenPath().string(), false);
        if (!image.get()) return info;
        image->readMetadata();
        readProperties(info, image->exifData(), image->xmpData());
    } catch (const std::exception&) {
        // Unreadable or of a type the library does not know: the format label alone.
        return info;
    }
    // A picture without any camera fact (a screenshot, an exported graphic) stores nothing.
    if (!info.make && !info.model && !info.lens && !info.shotAt && !info.iso && !info.focalMM) info.codec.reset();
    return info;
}

} // namespace pebblenook
