#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// Makes a clip of `frames` test-pattern frames with Debian's ffmpeg; `options`
// may add inputs and encoder options. Fails the running test when ffmpeg does.
void makeClip(const std::filesystem::path& file, const std::string& size, const std::string& rate, int frames,
              const std::vector<std::string>& options);
// Runs Debian's ffmpeg with these arguments (after "-y"); fails the running test when it fails.
void ffmpeg(const std::vector<std::string>& arguments);
// A picture dense with marks and without text, as a JPEG: rule 110 of a cellular
// automaton at 2000 x 1500 pixels.
void makeDensePicture(const std::filesystem::path& file);
// A picture of some 22,000 marks, well under the recogniser's mark limit, whose layout
// alone takes many seconds of CPU time, hearing neither a bound nor a stop, as a PNG:
// rule 110 at 600 x 450 pixels.
void makeSlowLayoutPicture(const std::filesystem::path& file);
// A small JPEG with the given Exif "set" commands written by Debian's exiv2
// ("Exif.Image.Make Canon"); none gives a picture without camera facts.
void makePhoto(const std::filesystem::path& file, const std::vector<std::string>& exifSets);

} // namespace pebblenook::test
