#include "Support/DocumentFixtures.hpp"
#include "Support/PdfObjects.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace pebblenook::test {

namespace {

void vips(const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run("/usr/bin/vips", arguments, std::chrono::minutes(1));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->exitStatus, 0) << result->standardError;
}

} // namespace

std::string textPDF(const std::vector<std::string>& pages, int width) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const auto& text : pages) {
        const auto page = objects.size() + 1;
        const std::string content = "BT /F1 12 Tf 20 60 Td (" + text + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                          " 100] /Contents " + std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return assemblePDF(objects);
}

void writePrintedText(const std::filesystem::path& file, const std::string& text) {
    const auto white = file.parent_path() / (file.filename().string() + ".white.png");
    const auto black = file.parent_path() / (file.filename().string() + ".black.png");
    vips({"text", white.string(), text, "--dpi", "300"});
    vips({"invert", white.string(), black.string()});
    const auto size = platform::ImageFiles::size(black);
    ASSERT_TRUE(size.has_value());
    vips({"embed", black.string(), file.string(), "60", "60", std::to_string(size->width + 120),
          std::to_string(size->height + 120), "--extend", "white"});
    std::filesystem::remove(white);
    std::filesystem::remove(black);
}

platform::Picture printedText(const std::filesystem::path& folder, const std::string& text) {
    const auto file = folder / "printed.png";
    writePrintedText(file, text);
    return platform::ImageFiles::thumbnail(file, 4000);
}

std::string printedLines(int count) {
    static const char* const words[] = {"harbour", "repairs", "north", "quay", "lantern", "market", "ferry", "island"};
    std::string text;
    for (int line = 1; line <= count; ++line) {
        if (line > 1) text += '\n';
        text += "Line " + std::to_string(line);
        for (int word = 0; word < 4; ++word) text += std::string(" ") + words[std::size_t(line * 3 + word) % 8];
    }
    return text;
}

void writeNewspaperPage(const std::filesystem::path& file) {
    static const char* const words[] = {
        "the",    "council", "agreed", "on",      "tuesday", "to",     "repair", "harbour", "wall",   "after",
        "storms", "in",      "march",  "while",   "fishing", "boats",  "waited", "for",     "weeks",  "and",
        "local",  "traders", "said",   "market",  "stalls",  "would",  "reopen", "by",      "summer", "with",
        "new",    "lights",  "along",  "quay",    "where",   "ferry",  "lands",  "each",    "morning"};
    constexpr int columns = 6, columnWidth = 600, gutter = 40, height = 4980;
    std::uint32_t seed = 7;
    const auto dir = file.parent_path();
    std::string joined;
    for (int column = 0; column < columns; ++column) {
        std::string text;
        for (int word = 0; word < 1300; ++word) {
            seed = seed * 1664525u + 1013904223u;
            text += std::string(word ? " " : "") + words[(seed >> 16) % std::size(words)];
        }
        const auto base = dir / ("column" + std::to_string(column));
        const auto white = base.string() + ".white.png", black = base.string() + ".black.png";
        const auto cut = base.string() + ".cut.png", placed = base.string() + ".png";
        vips({"text", white, text, "--width", std::to_string(columnWidth), "--dpi", "300", "--font",
              "DejaVu Serif 6.5", "--justify"});
        vips({"invert", white, black});
        vips({"extract_area", black, cut, "0", "0", std::to_string(columnWidth), std::to_string(height)});
        vips({"embed", cut, placed, "0", "0", std::to_string(columnWidth + gutter), std::to_string(height), "--extend",
              "white"});
        for (const auto& made : {white, black, cut}) std::filesystem::remove(made);
        joined += (joined.empty() ? "" : " ") + placed;
    }
    const auto page = dir / "columns.png";
    vips({"arrayjoin", joined, page.string(), "--across", std::to_string(columns)});
    vips({"embed", page.string(), file.string(), "60", "60", "3960", "5100", "--extend", "white"});
    std::filesystem::remove(page);
    for (int column = 0; column < columns; ++column) std::filesystem::remove(dir / ("column" + std::to_string(column) + ".png"));
}

std::string scannedPDF(const std::vector<std::filesystem::path>& jpegs) {
    // Objects: 1 catalog, 2 pages, then per page: page, contents, image.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        const auto size = platform::ImageFiles::size(jpegs[i]);
        EXPECT_TRUE(size.has_value());
        const int width = size ? size->width : 1;
        const int height = size ? size->height : 1;
        std::ifstream in(jpegs[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto page = objects.size() + 1;
        const auto w = std::to_string(width);
        const auto h = std::to_string(height);
        const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " +
                          std::to_string(page + 2) + " 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                          std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(jpegs.size()) + " >>";
    return assemblePDF(objects);
}

} // namespace pebblenook::test
