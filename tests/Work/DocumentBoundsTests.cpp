#include "PebblenookCore/Work/HtmlText.hpp"
#include "PebblenookCore/Work/OpenDocumentText.hpp"
#include "PebblenookCore/Work/RichText.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/WordprocessingText.hpp"
#include "PebblenookCore/Work/ZipXml.hpp"

#include "Support/PythonScript.hpp"
#include "Support/TempDirectory.hpp"
#include "Support/ZipFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>

#include <sys/stat.h>

namespace pebblenook::test {
namespace {

constexpr std::size_t plenty = 1 << 20;

std::string docxBody(const std::string& body) {
    return "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>";
}
std::string odtBody(const std::string& body) {
    return "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body><office:text>" + body +
           "</office:text></office:body></office:document-content>";
}

// One bad character in a document is one replacement character, not the whole
// text read again as Latin-1.
TEST(DocumentCharacters, OneBadCharacterSpoilsOnlyItself) {
    const TempDirectory folder;
    const std::string good = "Caf\u00e9 cr\u00e8me";
    const auto extract = [](const std::filesystem::path& file, std::string_view ext) {
        return TextWorker::extract(file, ext, 1000);
    };

    // RTF: \u outside the signed 16-bit range.
    for (const char* value : {"-100000", "70000", "9999999999"}) {
        const auto file = folder.write("a.rtf", std::string("{\\rtf1 Caf\\'e9 \\u") + value + "? cr\\'e8me}");
        EXPECT_EQ(extract(file, "rtf"), "Caf\u00e9 \uFFFD cr\u00e8me") << value;
    }
    EXPECT_EQ(RichText::plain("{\\rtf1 \\u-32768?\\u65535?}", plenty), "\u8000\uFFFF");

    // Word-processor parts: references to no character; what follows keeps its "&".
    for (const char* reference : {"&#x110000;", "&#xD800;", "&#1;", "&#99999999999999;", "&#x;"}) {
        const auto text = std::string("<w:p><w:r><w:t>Caf\u00e9 ") + reference + " cr\u00e8me &amp; more</w:t></w:r></w:p>";
        writeZip(folder / "a.docx", {{"word/document.xml", docxBody(text)}});
        EXPECT_EQ(extract(folder / "a.docx", "docx"), "Caf\u00e9 \uFFFD cr\u00e8me & more") << reference;
        writeZip(folder / "a.odt", {{"content.xml", odtBody(std::string("<text:p>Caf\u00e9 ") + reference +
                                                             " cr\u00e8me &amp; more</text:p>")}});
        EXPECT_EQ(extract(folder / "a.odt", "odt"), "Caf\u00e9 \uFFFD cr\u00e8me & more") << reference;
    }
    // Good references stay as they are, also one that the end of an inflated piece cuts.
    const std::string run = "<w:p><w:r><w:t>";
    const std::string filler(65536 - 3 - docxBody("").find("</w:body>") - run.size(), 'x');
    writeZip(folder / "b.docx",
             {{"word/document.xml", docxBody(run + filler + "&#xe9;&#233;&#x1F600;</w:t></w:r></w:p>")}});
    EXPECT_EQ(WordprocessingText::read(folder / "b.docx", plenty), filler + "\u00e9\u00e9\U0001F600\n");

    // A page without a charset, not UTF-8, with "&" before a byte above 0x7F.
    const auto page = folder.write("a.html", "<p>Caf\xE9 cr\xE8me &\xE9t\xE9</p>");
    EXPECT_EQ(extract(page, "html"), good + " &\u00e9t\u00e9");
}

// A text node longer than the budget is cut at the budget, not taken whole.
TEST(DocumentBudget, OneLongTextIsCutAtTheBudget) {
    const TempDirectory folder;
    const std::string words(200000, 'w');
    writeZip(folder / "long.docx", {{"word/document.xml", docxBody("<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>")}});
    writeZip(folder / "long.odt", {{"content.xml", odtBody("<text:p>" + words + "</text:p>")}});
    const auto page = folder.write("long.html", "<p>" + words + "</p>");
    for (const auto& text : {WordprocessingText::read(folder / "long.docx", 1000),
                             OpenDocumentText::read(folder / "long.odt", 1000), HtmlText::read(page, 1000)}) {
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, std::string(1000, 'w'));
    }
    // A budget that falls inside a character leaves the character out.
    EXPECT_EQ(HtmlText::plain("<p>ab\u00e9</p>", 3), "ab");
}

// Bombs of the shapes that took gigabytes when read whole (a part of empty elements
// in a small zip, a page of <br>, nested groups), at a size a test run affords: each
// is read to its end with its text and nothing more.
TEST(DocumentBudget, BombsAreReadToTheirEndWithBoundedText) {
    const TempDirectory folder;
    runPython("import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    with z.open('word/document.xml', 'w') as part:\n"
              "        part.write(b'<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>first</w:t></w:r></w:p>')\n"
              "        part.write(b'<a/>' * (1 << 20))\n"
              "        part.write(b'<w:p><w:r><w:t>last</w:t></w:r></w:p></w:body></w:document>')\n",
              {(folder / "bomb.docx").string()}, folder / "script");
    EXPECT_LT(std::filesystem::file_size(folder / "bomb.docx"), 10'000u);
    EXPECT_EQ(WordprocessingText::read(folder / "bomb.docx", plenty), "first\nlast\n");

    {
        std::ofstream out(folder / "breaks.html", std::ios::binary);
        out << "<p>start";
        std::string breaks;
        for (int i = 0; i < (1 << 18); ++i) breaks += "<br>";
        for (int i = 0; i < 4; ++i) out << breaks;
    }
    EXPECT_EQ(HtmlText::read(folder / "breaks.html", plenty), "start\n");

    // Quitting stops a reading between two pieces: the part is not read to its end,
    // and what was read is not given as the document's text.
    std::stop_source quitting;
    quitting.request_stop();
    EXPECT_EQ(WordprocessingText::read(folder / "bomb.docx", plenty, quitting.get_token()), std::nullopt);
    EXPECT_EQ(HtmlText::read(folder / "breaks.html", plenty, quitting.get_token()), std::nullopt);
    EXPECT_EQ(TextWorker::extract(folder / "bomb.docx", "docx", 1000, quitting.get_token()), std::nullopt);

    {
        std::ofstream out(folder / "groups.rtf", std::ios::binary);
        out << "{\\rtf1 start" << std::string(std::size_t(8) << 20, '{');
    }
    EXPECT_EQ(RichText::read(folder / "groups.rtf", plenty), "start");
}

TEST(DocumentBudget, GroupsPastTheDepthHeldKeepTheirText) {
    const std::string down(RichText::maxGroupDepth + 10, '{');
    const std::string up(RichText::maxGroupDepth + 10, '}');
    // A left-out group beyond the depth held ends where it closes.
    EXPECT_EQ(RichText::plain("{\\rtf1 " + down + "a{\\*\\unknown hidden}b{\\pict 0102}c" + up + "d}", plenty), "abcd");
}

TEST(DocumentBudget, APageNestedPastTheDepthReadEndsThere) {
    std::string page = "<p>start</p>";
    for (std::size_t i = 0; i <= HtmlText::maxDepth + 1000; ++i) page += "<span>";
    EXPECT_EQ(HtmlText::plain(page + "end", plenty), "start\n");
}

TEST(DocumentFiles, PipesAreNeverWaitedOn) {
    const TempDirectory folder;
    for (const char* name : {"pipe.html", "pipe.rtf", "pipe.docx", "pipe.odt"}) {
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    }
    EXPECT_EQ(HtmlText::read(folder / "pipe.html", plenty), std::nullopt);
    EXPECT_EQ(RichText::read(folder / "pipe.rtf", plenty), std::nullopt);
    EXPECT_EQ(WordprocessingText::read(folder / "pipe.docx", plenty), std::nullopt);
    EXPECT_EQ(OpenDocumentText::read(folder / "pipe.odt", plenty), std::nullopt);
}

TEST(ZipXml, WhiteSpaceAloneCountsOnlyAsAnElementsWholeContent) {
    const TempDirectory folder;
    writeZip(folder / "a.docx", {{"word/document.xml",
                                   docxBody("<w:p>\n  <w:r><w:t>one</w:t></w:r>\n  <w:r><w:t> </w:t></w:r>"
                                            "<w:r><w:t>two</w:t></w:r></w:p>\n")}});
    EXPECT_EQ(WordprocessingText::read(folder / "a.docx", plenty), "one two\n");
    writeZip(folder / "a.odt", {{"content.xml", odtBody("\n  <text:p>a<text:span>b</text:span> &amp; c</text:p>\n  "
                                                        "<text:p><![CDATA[ ]]></text:p>")}});
    EXPECT_EQ(OpenDocumentText::read(folder / "a.odt", plenty), "ab & c\n \n");
    writeZip(folder / "none.docx", {{"word/document.xml", "no markup at all"}});
    EXPECT_EQ(WordprocessingText::read(folder / "none.docx", plenty), std::nullopt);
}

} // namespace
} // namespace pebblenook::test
