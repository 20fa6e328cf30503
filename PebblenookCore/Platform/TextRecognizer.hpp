#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PebblenookCore/Platform/Picture.hpp"

namespace pebblenook::platform {

// Tesseract 5 reading English and the user's locale languages whose data is
// installed. One engine per instance; an instance is used by one thread at a time
// (the passes borrow theirs from a RecognizerPool).
class TextRecognizer {
public:
    struct Word {
        std::string text;       // UTF-8
        float confidence = 0;   // 0..1
    };
    struct Line {
        std::string text;       // UTF-8, without the trailing line break
        float confidence = 0;   // 0..1
        // Where the line's letters lie in the picture read, in pixels; a mark of the
        // picture read as part of a letter does not stretch it. All 0 when unknown.
        int left = 0, top = 0, width = 0, height = 0;
        // The line's words in reading order.
        std::vector<Word> words;
    };

    enum class Level { Accurate, Fast };
    // How the picture is cut into ink and paper: one threshold for the whole picture, or
    // one for each neighbourhood (letters over a picture whose lightness varies beneath
    // them, such as a caption in a translucent box, stay whole; the edges of a solid box
    // can come out as marks).
    enum class Threshold { Global, Local };

    // The longest one picture is read. Tesseract hears this deadline, and a stop, only
    // between words; laying out the page before the first word hears neither.
    static constexpr std::chrono::milliseconds defaultBound{30'000};
    // So a picture with more marks than this (pieces of ink once thresholded) is not read:
    // its layout alone would take longer than the bound, and grows with their square
    // (rule 110 of a cellular automaton at 2000 x 1500 pixels, a quarter of a million
    // marks, takes minutes; a page of small print holds some 20,000).
    static constexpr int mostMarks = 25'000;

    // A picture not read within its bound, or too dense to be.
    class OverBound : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws std::runtime_error when Tesseract or its English data is missing.
    explicit TextRecognizer(Level level = Level::Accurate);

    // Whether an instance can be made: Tesseract finds its English data. Looked for once
    // per process, so data installed later counts from the next launch.
    static bool available();

    // The Tesseract languages an instance made now reads with, the first the main one.
    static std::vector<std::string> languages();
    // The Tesseract languages of locale names ("de_DE.UTF-8", "pt_BR", "zh_TW",
    // "sr@latin") that are `installed`, in the order given, without repeats, then
    // English. "C", "POSIX" and unknown languages give none.
    static std::vector<std::string> languagesFor(const std::vector<std::string>& locales,
                                                 const std::set<std::string>& installed);
    // The user's locale names: the LANGUAGE list, then LC_ALL, LC_MESSAGES and LANG.
    static std::vector<std::string> localeNames();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Reads at `level` from now on; the language data stays loaded.
    void setLevel(Level level);

    // The text lines of the picture in reading order. Throws OverBound when the picture
    // is not read within `bound`.
    std::vector<Line> recognize(const Picture& picture);
    // The same, given up (with no lines) once `stopped` says so.
    std::vector<Line> recognize(const Picture& picture, const std::function<bool()>& stopped);
    std::vector<Line> recognize(const Picture& picture, const std::function<bool()>& stopped, Threshold threshold,
                                std::chrono::milliseconds bound = defaultBound);
    // As above with the global threshold, reading the lines of a picture handed over:
    // its pixels are let go before Tesseract copies them, so a large picture is not
    // held twice; `picture` is left empty.
    std::vector<Line> recognize(Picture&& picture, const std::function<bool()>& stopped,
                                std::chrono::milliseconds bound = defaultBound);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace pebblenook::platform
