// The text reader: reads the text of the pictures TextRecognizer hands it over the socket
// on descriptor 3, one at a time, and answers with the lines read. It runs as a program
// of its own so that a reading that does not hear its bound or a stop (Tesseract's page
// layout) can be ended by killing it, its CPU time with it.
//
// pebblenook-text-reader PARENT_PID LANGUAGES
#include "PebblenookCore/Platform/TextReader/ReaderSocket.hpp"
#include "PebblenookCore/Platform/TextReader/TesseractReader.hpp"
#include "PebblenookCore/Platform/TextReaderWire.hpp"

#include <leptonica/allheaders.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pebblenook::platform;

namespace {

// The picture's rows as Leptonica's 32-bit image, read straight off the socket so that
// it is held once before Tesseract takes its copy.
Pix* readPicture(const TextReaderWire::Request& request) {
    Pix* pix = pixCreate(l_int32(request.width), l_int32(request.height), 32);
    if (!pix) return nullptr;
    std::string row(std::size_t(request.width) * 3, '\0');
    l_uint32* data = pixGetData(pix);
    const auto wordsPerLine = std::size_t(pixGetWpl(pix));
    for (std::size_t y = 0; y < request.height; ++y) {
        if (!ReaderSocket::readAll(row.data(), row.size())) {
            pixDestroy(&pix);
            return nullptr;
        }
        const auto* in = reinterpret_cast<const std::uint8_t*>(row.data());
        l_uint32* out = data + y * wordsPerLine;
        for (std::size_t x = 0; x < request.width; ++x, in += 3) {
            out[x] = (l_uint32(in[0]) << L_RED_SHIFT) | (l_uint32(in[1]) << L_GREEN_SHIFT) |
                     (l_uint32(in[2]) << L_BLUE_SHIFT);
        }
    }
    return pix;
}

// Asked between words: whether a stop came, or the parent went.
struct Listener {
    bool stop = false;
    bool gone = false;
    bool operator()() {
        while (!stop && !gone) {
            pollfd entry{ReaderSocket::fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char tag = 0;
            const ssize_t got = ::read(ReaderSocket::fd, &tag, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got == 1 && tag == TextReaderWire::stopTag) {
                stop = true;
            } else {
                gone = true;
            }
        }
        return stop || gone;
    }
};

// Larger pictures are never handed over; a request for one is a fault.
bool plausible(const TextReaderWire::Request& request) {
    constexpr std::uint32_t longestSide = 1u << 15;
    return request.width > 0 && request.height > 0 && request.width <= longestSide && request.height <= longestSide;
}

} // namespace

int main(int argc, char** argv) {
    // Ends with the program that started it, and at once if that one ended before this line.
    if (argc != 3 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 2;
    char* end = nullptr;
    const long parent = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || ::getppid() != pid_t(parent)) return 2;

    std::optional<TesseractReader> reader;
    try {
        reader.emplace(argv[2]);
    } catch (const std::exception& error) {
        ReaderSocket::writeAll(TextReaderWire::frame(TextReaderWire::encode(TextReaderWire::Hello{error.what()})));
        return 1;
    }
    if (!ReaderSocket::writeAll(TextReaderWire::frame(TextReaderWire::encode(TextReaderWire::Hello{})))) return 1;

    for (;;) {
        char tag = 0;
        if (!ReaderSocket::readAll(&tag, 1)) return 0;  // the parent closed: done
        if (tag == TextReaderWire::stopTag) continue;  // a stop that came after its answer
        std::string header(TextReaderWire::requestBytes, '\0');
        header[0] = tag;
        if (!ReaderSocket::readAll(header.data() + 1, header.size() - 1)) return 0;
        const auto request = TextReaderWire::decodeRequest(header);
        if (!request || !plausible(*request)) return 1;
        Pix* picture = readPicture(*request);
        if (!picture) return 1;
        Listener listener;
        const auto answer = reader->read(picture, *request, std::ref(listener));
        if (listener.gone || !ReaderSocket::writeAll(TextReaderWire::frame(TextReaderWire::encode(answer)))) return 0;
    }
}
