/*
 * Writes zip archives for tests by running python3's zipfile module in a child process. On top of
 * that it builds minimal DOCX and ODT documents, wrapping each paragraph in the XML of the
 * format's main part. writeZip stages each entry's contents in a file beside the target and passes
 * name and path pairs as arguments. It removes the staged files, then fails the current test if
 * the child could not run or exited non-zero.
 */
#include "Support/ZipFixture.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace pebblenook::test {

void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Entry contents travel through files beside the zip: arguments cannot hold NULs.
    std::vector<std::string> arguments = {"-c",
                                          "import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "    for name, path in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                          "        z.write(path, name)\n",
                                          file.string()};
    std::vector<std::filesystem::path> parts;
    for (const auto& [name, contents] : entries) {
        // Staged files are numbered by entry. For x.docx they are x.docx.part0, x.docx.part1 and
        // so on, so the target's folder must be writable.
        const auto part = file.parent_path() / (file.filename().string() + ".part" + std::to_string(parts.size()));
        std::ofstream(part, std::ios::binary) << contents;
        parts.push_back(part);
        arguments.push_back(name);
        arguments.push_back(part.string());
    }
    // The child gets at most one minute.
    const auto result = platform::ChildProcess::run("/usr/bin/python3", arguments, std::chrono::minutes(1));
    // The staged files are removed before the ASSERTs, because a failing ASSERT returns from this
    // function at once.
    for (const auto& part : parts) std::filesystem::remove(part);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->exitStatus, 0) << result->standardError;
}

void writeDocx(const std::filesystem::path& file, const std::vector<std::string>& paragraphs) {
    std::string body;
    // Paragraphs go in unescaped, so markup inside one, such as writeOdt's text:s spacing element,
    // becomes part of the XML.
    for (const auto& paragraph : paragraphs) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + paragraph + "</w:t></w:r></w:p>";
    writeZip(file, {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                    {"word/document.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                         body + "</w:body></w:document>"}});
}

void writeOdt(const std::filesystem::path& file, const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const auto& paragraph : paragraphs) body += "<text:p>" + paragraph + "</text:p>";
    writeZip(file, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                    {"content.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
                         body + "</office:text></office:body></office:document-content>"}});
}

} // namespace pebblenook::test
