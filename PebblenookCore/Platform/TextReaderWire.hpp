#pragma once

#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::platform {

// What TextRecognizer and its reader program say to each other over their socket.
// Both ends are built together, so numbers go in the machine's own order.
//
// To the reader: a picture (readTag, a Request, then its pixels, three bytes each, row
// after row), or stopTag while it reads one. From the reader: frames of a 32-bit length
// and that many bytes: first a Hello, then one Answer for each picture.
class TextReaderWire {
public:
    static constexpr char readTag = 'R';
    static constexpr char stopTag = 'S';

    struct Request {
        TextRecognizer::Level level = TextRecognizer::Level::Accurate;
        TextRecognizer::Threshold threshold = TextRecognizer::Threshold::Global;
        // The reading's own CPU time allowed, in milliseconds.
        std::uint32_t boundMilliseconds = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    static constexpr std::size_t requestBytes = 1 + 1 + 1 + 4 + 4 + 4;

    enum class Ending : std::uint8_t {
        whole,      // read to its last line
        stopped,    // a stop came: the lines are those read before it
        overBound,  // its bound came: the lines are those read before it
        tooDense,   // not read: `marks` marks
    };
    struct Answer {
        Ending ending = Ending::whole;
        std::uint32_t marks = 0;
        std::vector<TextRecognizer::Line> lines;
    };

    // The reader's first frame: empty when it can read, else why it cannot.
    struct Hello {
        std::string problem;
    };

    static std::string encode(const Request& request);
    static std::optional<Request> decodeRequest(std::string_view bytes);
    static std::string encode(const Answer& answer);
    static std::optional<Answer> decodeAnswer(std::string_view bytes);
    static std::string encode(const Hello& hello);
    static std::optional<Hello> decodeHello(std::string_view bytes);

    // A frame's 32-bit length put before `payload`.
    static std::string frame(std::string_view payload);
    // Frames of more than this are not taken: a reader gone wrong.
    static constexpr std::uint32_t largestFrame = 64u << 20;
};

} // namespace pebblenook::platform
