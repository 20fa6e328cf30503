#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

namespace pebblenook {

// Word-processor documents that are zips of XML parts (Office Open XML, OpenDocument).
// A part is inflated and parsed a piece at a time and no tree is built, so memory
// follows what the reader keeps, not the part.
class ZipXml {
public:
    // The most bytes one part may inflate to; a larger one is read as far as this goes.
    static constexpr std::size_t maxPartBytes = std::size_t(64) << 20;
    // A run of white space that is an element's only content is kept up to this length.
    static constexpr std::size_t maxBlankBytes = 4096;

    // The attributes of one element, by their names as written ("text:c").
    class Attributes {
    public:
        explicit Attributes(const unsigned char** values, int count) : values_(values), count_(count) {}
        std::optional<std::string_view> find(std::string_view name) const;

    private:
        const unsigned char** values_;
        int count_;
    };

    // What reading a part tells, in document order. Names are as written ("w:t").
    class Reader {
    public:
        virtual ~Reader() = default;
        // An element begins; false leaves out everything inside it (its end still comes).
        virtual bool begin(std::string_view name, const Attributes& attributes) = 0;
        virtual void end(std::string_view name) = 0;
        // Text of the element last begun, perhaps in several pieces. White space alone
        // comes only when it is all the element holds.
        virtual void text(std::string_view text) = 0;
        // Enough is held: the rest of the part is not read.
        virtual bool full() const = 0;
    };

    // Reads the XML part `name` of the zip `file` into `reader`. False when the file
    // is no zip, has no such part, cannot be inflated or is no XML at all. A part cut
    // at maxPartBytes or broken midway tells what came before the break; a character
    // reference to no character reads as U+FFFD. A stop requested meanwhile ends the
    // reading between two inflated pieces, and it is false.
    static bool read(const std::filesystem::path& file, std::string_view name, Reader& reader,
                     std::stop_token stop = {});

    ZipXml() = delete;
};

} // namespace pebblenook
