/*
 * Tests the document text readers on small inputs written into temporary folders or passed as
 * strings. The formats covered are RTF, HTML, DOCX, ODT, legacy Word and PDF, along with the zip
 * reader and TextWorker::extract. Each test compares the exact text returned, or expects nullopt
 * where the input is not of its format. The second argument of each reader is the length budget.
 */
#include "PebblenookCore/Platform/ZipArchive.hpp"
#include "PebblenookCore/Work/HtmlText.hpp"
#include "PebblenookCore/Work/LegacyWordText.hpp"
#include "PebblenookCore/Work/OpenDocumentText.hpp"
#include "PebblenookCore/Work/PdfText.hpp"
#include "PebblenookCore/Work/RichText.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/WordprocessingText.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/TempDirectory.hpp"
#include "Support/ZipFixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pebblenook::test {
namespace {

// A 1 MiB budget (1048576), larger than any text these tests produce.
constexpr std::size_t plenty = 1 << 20;

TEST(RichText, KeepsTheTextAndLeavesOutTablesPicturesAndInstructions) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}{\colortbl;\red0\green0\blue0;}\f0 Hello \b world\b0\par Second line})",
         "Hello world\nSecond line"},
        {R"({\rtf1\ansi caf\'e9 \u8364? \{braces\} back\\slash\tab end})", "caf\u00e9 \u20ac {braces} back\\slash\tend"},
        {R"({\rtf1{\*\generator Word;}{\info{\title Secret}}Visible{\pict\pngblip 89504e47}{\field{\*\fldinst HYPERLINK "x"}{\fldrslt  Link}}})",
         "Visible Link"},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", "\u041f\u0440\u0438\u0432\u0435\u0442"},
        {R"({\rtf1\uc2\u8364??x\u-10179?\u-8704?})", "\u20acx\U0001F600"},
        {R"({\rtf1 {\header Page header}Body\bin3 {}}x})", "Bodyx"},
    };
    for (const auto& c : cases) EXPECT_EQ(RichText::plain(c.rtf, plenty), c.text) << c.rtf;
    // Text without the {\rtf opening yields nullopt.
    EXPECT_EQ(RichText::plain("plain words", plenty), std::nullopt);
    // Deep nesting is only counted, never recursed into.
    const auto deep = "{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "}";
    EXPECT_EQ(RichText::plain(deep, plenty), "deep");
    // A budget of 4 cuts the ten letters to 4 bytes.
    EXPECT_EQ(RichText::plain(R"({\rtf1 abcdefghij})", 4)->size(), 4u);
}

TEST(RichText, ReadsABundleByItsTextFile) {
    const TempDirectory folder;
    // A .rtfd bundle is a folder, and the reader takes the text from the TXT.rtf inside it.
    folder.write("Letter.rtfd/TXT.rtf", R"({\rtf1\ansi Dear reader})");
    folder.write("Letter.rtfd/image.png", "not text");
    EXPECT_EQ(RichText::read(folder / "Letter.rtfd", plenty), "Dear reader");
    EXPECT_EQ(RichText::read(folder / "missing.rtf", plenty), std::nullopt);
}

TEST(HtmlText, GivesTheVisibleTextALineForEachBlock) {
    const auto page =
        "<html><head><title>Tab title</title><style>p { color: red }</style><script>var hidden = 1;</script></head>"
        "<body><h1>Heading</h1><p>One   two\nthree</p><ul><li>a</li><li>b</li></ul><pre>  keep  this</pre>"
        "<p>caf&eacute; &amp; more<br>next</p><script>document.write('no')</script><template>no</template></body></html>";
    // Title, style, script and template content is dropped. Whitespace runs collapse outside pre,
    // br starts a new line, and each block ends with a newline.
    EXPECT_EQ(HtmlText::plain(page, plenty), "Heading\nOne two three\na\nb\n  keep  this\ncaf\u00e9 & more\nnext\n");
}

TEST(HtmlText, HonoursTheCharsetAndReadsUnlabelledUTF8AsUTF8) {
    EXPECT_EQ(HtmlText::plain("<p>na\u00efve</p>", plenty), "na\u00efve\n");
    // The declared charset decodes byte 0xEF as U+00EF.
    EXPECT_EQ(HtmlText::plain("<html><head><meta charset=\"iso-8859-1\"></head><body><p>na\xEFve</p></body></html>",
                              plenty),
              "na\u00efve\n");
    // Nesting far past any stack: a clear result, not a crash.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    EXPECT_NO_THROW(HtmlText::plain("<p>start</p>" + deep + "end", plenty));
}

TEST(ZipDocuments, ReadWordProcessorParagraphsAsLines) {
    const TempDirectory folder;
    writeDocx(folder / "a.docx", {"Quarterly report", "Revenue grew"});
    EXPECT_EQ(WordprocessingText::read(folder / "a.docx", plenty), "Quarterly report\nRevenue grew\n");
    writeOdt(folder / "a.odt", {"Minutes of the meeting", "Two<text:s text:c=\"2\"/>spaces<text:tab/>tab"});
    EXPECT_EQ(OpenDocumentText::read(folder / "a.odt", plenty), "Minutes of the meeting\nTwo  spaces\ttab\n");

    // Deleted revisions and field instructions are not the document's text.
    writeZip(folder / "revised.docx",
             {{"word/document.xml",
               "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>kept</w:t></w:r><w:del><w:r><w:delText>gone"
               "</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:tab/><w:t>end</w:t>"
               "</w:r></w:p></w:body></w:document>"}});
    EXPECT_EQ(WordprocessingText::read(folder / "revised.docx", plenty), "kept\tend\n");

    const auto notZip = folder.write("fake.docx", "plain words");
    EXPECT_EQ(WordprocessingText::read(notZip, plenty), std::nullopt);
    writeZip(folder / "empty.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}});
    EXPECT_EQ(OpenDocumentText::read(folder / "empty.odt", plenty), std::nullopt);
}

TEST(ZipDocuments, AnEntryIsInflatedNoFurtherThanAsked) {
    const TempDirectory folder;
    // A megabyte of zeros deflates to about a kilobyte: the header's size is not trusted either way.
    writeZip(folder / "bomb.zip", {{"big", std::string(1 << 20, '0')}, {"small", "tiny"}});
    const platform::ZipArchive archive(folder / "bomb.zip");
    const auto big = archive.read("big", 1000);
    ASSERT_TRUE(big);
    // cut is set when the entry holds more than the asked 1000 bytes. Reading "small" with exactly
    // its 4 bytes is not cut.
    EXPECT_TRUE(big->cut);
    EXPECT_EQ(big->bytes.size(), 1000u);
    const auto small = archive.read("small", 4);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->cut);
    EXPECT_EQ(small->bytes, "tiny");
    EXPECT_EQ(archive.read("absent", 10), std::nullopt);
    // Opening a file that is not a zip throws, while reading an absent entry gives nullopt.
    EXPECT_THROW(platform::ZipArchive(folder.write("not.zip", "words")), std::runtime_error);
}

TEST(LegacyWordText, GivesNothingForAFileThatIsNoWordDocument) {
    const TempDirectory folder;
    // A plain-text file with a .doc name yields nullopt, not its bytes.
    EXPECT_EQ(LegacyWordText::read(folder.write("-n.doc", "plain words, not a Word file"), plenty), std::nullopt);
}

TEST(PdfText, ReadsTheFirstTwoHundredPagesAndStopsOnceEnoughIsHeld) {
    const TempDirectory folder;
    std::vector<std::string> pages;
    for (int i = 1; i <= 250; ++i) pages.push_back("Page" + std::to_string(i));
    const auto file = folder.write("long.pdf", textPDF(pages));
    const auto text = PdfText::read(file, 1'000'000);
    ASSERT_TRUE(text);
    // The newline keeps "Page1" from matching inside Page10 or Page100.
    EXPECT_NE(text->find("Page1\n"), std::string::npos);
    EXPECT_NE(text->find("Page200\n"), std::string::npos);
    EXPECT_EQ(text->find("Page201"), std::string::npos);
    // Past the character limit no further page is read.
    EXPECT_EQ(PdfText::read(file, 10), "Page1\nPage2\n");
    EXPECT_EQ(PdfText::read(folder.write("not.pdf", "words"), 10), std::nullopt);
}

TEST(TextWorkerExtract, CutsTrimsAndDropsNuls) {
    const TempDirectory folder;
    // The input is 11 bytes: the NULs are dropped and the surrounding whitespace is trimmed,
    // leaving "abc".
    EXPECT_EQ(TextWorker::extract(folder.write("a.txt", std::string("  a\0b\0c  \n", 11)), "txt", 100), "abc");
    // A page whose text is only whitespace gives nullopt.
    EXPECT_EQ(TextWorker::extract(folder.write("b.html", "<p>   </p>"), "html", 100), std::nullopt);
    EXPECT_EQ(TextWorker::extract(folder.write("c.rtf", R"({\rtf1 abcdef})"), "rtf", 3), "abc");
    // The cue number and timing line are dropped, leaving only the cue's text.
    EXPECT_EQ(TextWorker::extract(folder.write("d.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n"), "srt", 100),
              "Hello");
}

} // namespace
} // namespace pebblenook::test
