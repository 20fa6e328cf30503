#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// `text` in black on white with a margin, drawn by Debian's vips at 300 dpi, written
// to `file` (its type by its extension: ".png", ".jpg"). Fails the running test when vips does.
void writePrintedText(const std::filesystem::path& file, const std::string& text);
// The same, decoded.
platform::Picture printedText(const std::filesystem::path& folder, const std::string& text);
// `count` numbered lines of a few words each, for a page of many lines.
std::string printedLines(int count);
// A page of newspaper print as a PNG: six columns of 6.5 pt type at 300 dpi on 3960 x 5100
// pixels, some 30,000 marks once shrunk to 2400 pixels.
void writeNewspaperPage(const std::filesystem::path& file);

// A PDF with a text layer: a page `width` points wide for each text, in Helvetica.
std::string textPDF(const std::vector<std::string>& pages, int width = 612);
// A PDF whose pages are only the JPEG pictures given (a scan without a text layer),
// each page as many points as its picture has pixels. The pictures are grey, as vips writes
// printed text.
std::string scannedPDF(const std::vector<std::filesystem::path>& jpegs);

} // namespace pebblenook::test
