#pragma once

#include "PebblenookCore/Platform/TextReaderWire.hpp"

#include <functional>
#include <memory>
#include <string>

struct Pix;

namespace pebblenook::platform {

// Tesseract 5 reading one picture at a time, in the reader program.
class TesseractReader {
public:
    // `languages` as Tesseract takes them ("deu+eng"); English alone when those cannot
    // be loaded. Throws std::runtime_error when not even English can.
    explicit TesseractReader(const std::string& languages);
    ~TesseractReader();
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    // Reads `picture` (taken over) as `request` says, until its last line, until
    // `stopped` says so or until the reading thread's CPU time passes the bound.
    // `stopped` is asked between words.
    TextReaderWire::Answer read(Pix* picture, const TextReaderWire::Request& request,
                                const std::function<bool()>& stopped);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace pebblenook::platform
