// A text reader that plays a fault, for the tests of what the passes do when their reader
// ends: it greets as the real one does and answers each light picture with one line naming
// its size, and meets a dark one (its mean below 64) with the fault named first:
//   exits      exits with status 1
//   killed     is killed by SIGKILL, as the kernel's out-of-memory killer kills
//   garbage    answers with a frame that holds no answer
//   oversized  announces a frame larger than any answer
//   silent     exits at once, before its greeting: a reader that cannot start
//
// pebblenook-stand-in-text-reader FAULT PARENT_PID LANGUAGES
#include "PebblenookCore/Platform/TextReader/ReaderSocket.hpp"
#include "PebblenookCore/Platform/TextReaderWire.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Wire = pebblenook::platform::TextReaderWire;
using pebblenook::platform::ReaderSocket;

int main(int argc, char** argv) {
    if (argc != 4 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 2;
    const std::string fault = argv[1];
    if (fault == "silent") return 1;
    if (!ReaderSocket::writeAll(Wire::frame(Wire::encode(Wire::Hello{})))) return 1;
    for (;;) {
        std::string header(Wire::requestBytes, '\0');
        do {
            if (!ReaderSocket::readAll(header.data(), 1)) return 0;
        } while (header[0] == Wire::stopTag);
        if (!ReaderSocket::readAll(header.data() + 1, header.size() - 1)) return 0;
        const auto request = Wire::decodeRequest(header);
        if (!request) return 1;
        std::uint64_t sum = 0;
        auto left = std::uint64_t(request->width) * request->height * 3;
        const auto bytes = left;
        std::string chunk(65536, '\0');
        while (left > 0) {
            const auto size = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
            if (!ReaderSocket::readAll(chunk.data(), size)) return 0;
            for (std::size_t i = 0; i < size; ++i) sum += static_cast<unsigned char>(chunk[i]);
            left -= size;
        }
        if (sum >= 64 * bytes) {
            Wire::Answer answer;
            pebblenook::platform::TextRecognizer::Line line;
            line.text = "picture of " + std::to_string(request->width) + " x " + std::to_string(request->height) +
                        " pixels";
            line.confidence = 0.9f;
            answer.lines.push_back(line);
            if (!ReaderSocket::writeAll(Wire::frame(Wire::encode(answer)))) return 0;
            continue;
        }
        if (fault == "exits") return 1;
        if (fault == "killed") ::raise(SIGKILL);
        if (fault == "garbage") {
            if (!ReaderSocket::writeAll(Wire::frame("no answer at all"))) return 0;
            continue;
        }
        if (fault == "oversized") {
            const std::uint32_t size = Wire::largestFrame + 1;
            std::string announced(sizeof size, '\0');
            std::memcpy(announced.data(), &size, sizeof size);
            if (!ReaderSocket::writeAll(announced)) return 0;
            continue;
        }
        return 2;
    }
}
