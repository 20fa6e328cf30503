// The fuzzer's bytes as the XML part of a word-processor document and of an
// OpenDocument text, zipped in a temporary file: valid UTF-8 within the budget.
#include "FuzzChecks.hpp"

#include "PebblenookCore/Work/OpenDocumentText.hpp"
#include "PebblenookCore/Work/WordprocessingText.hpp"

#include <zip.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace pebblenook;

namespace {

// The one zip file of this run, removed at its end.
struct ZipFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("pn-fuzz-" + std::to_string(::getpid()) + ".zip");
    ~ZipFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

std::filesystem::path zipped(std::string_view part, const char* name) {
    static const ZipFile zip;
    const auto& file = zip.path;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    fuzz::expect(archive != nullptr);
    zip_source_t* source = zip_source_buffer(archive, part.data(), part.size(), 0);
    fuzz::expect(source && zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) >= 0);
    fuzz::expect(zip_close(archive) == 0);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t budget = 4096;
    const auto part = fuzz::bytes(data, size);
    for (const auto& text : {WordprocessingText::read(zipped(part, "word/document.xml"), budget),
                             OpenDocumentText::read(zipped(part, "content.xml"), budget)}) {
        if (!text) continue;
        fuzz::expectUTF8(*text);
        fuzz::expect(text->size() <= budget);
    }
    return 0;
}
