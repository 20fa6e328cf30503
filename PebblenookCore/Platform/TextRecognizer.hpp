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
// installed. Each instance keeps a reader program of its own running (the text reader,
// built and installed beside the application), hands it one picture at a time and ends
// it, to start a fresh one for the next picture, when a reading passes its bound or does
// not stop when asked: Tesseract lays out a page before its first word deaf to both. An
// instance is used by one thread at a time (the passes borrow theirs from a RecognizerPool).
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

    // The most CPU time of its own one picture is read for, however busy or slow the
    // machine: a page of newspaper print takes some 25 s.
    static constexpr std::chrono::milliseconds defaultBound{60'000};
    // So a picture with more marks than this (pieces of ink once thresholded) is not read.
    // Laying out a page takes some 0.13 ms of CPU a mark for print (4 s for a newspaper
    // page's 30,000) and more a mark the more there are of marks that make no lines: rule
    // 110 of a cellular automaton takes 0.45 ms a mark at 22,000 and 0.6 ms at 60,000
    // (35 s), and minutes at 2000 x 1500 pixels, a quarter of a million marks.
    static constexpr int mostMarks = 60'000;
    // Names the reader program in place of the one built with this program.
    static constexpr const char* programVariable = "PEBBLENOOK_TEXT_READER";
    // How long a reading is given to hear a stop before its reader is ended.
    static constexpr std::chrono::milliseconds stopGrace{1'000};

    // A picture not read to its end within its bound, or too dense to be read at all.
    class OverBound : public std::runtime_error {
    public:
        explicit OverBound(const std::string& why, std::vector<Line> read = {})
            : std::runtime_error(why), read_(std::move(read)) {}
        // The lines read before the bound: none when the picture was too dense or its
        // layout did not end within the bound.
        const std::vector<Line>& lines() const noexcept { return read_; }

    private:
        std::vector<Line> read_;
    };

    // The reader ended in the middle of a picture: it died (killed, out of memory,
    // crashed), answered what cannot be read or announced an answer too large to be one.
    // Says how; a fresh reader is started for the next picture.
    class ReaderEnded : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // No reader could be started, or one started and cannot read; says why. Nothing of
    // the picture was tried.
    class NotStarted : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws std::runtime_error when Tesseract or its English data is missing, NotStarted
    // when its reader cannot be started.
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
    // is not read to its end within `bound` of the reading's own CPU time, ReaderEnded when
    // its reader ended on it, and NotStarted when no reader could be started for it.
    std::vector<Line> recognize(const Picture& picture);
    // The same, given up once `stopped` says so, with the lines read before.
    std::vector<Line> recognize(const Picture& picture, const std::function<bool()>& stopped);
    std::vector<Line> recognize(const Picture& picture, const std::function<bool()>& stopped, Threshold threshold,
                                std::chrono::milliseconds bound = defaultBound);
    // As above with the global threshold, reading the lines of a picture handed over:
    // its pixels are let go once the reader has them, so a large picture is not held
    // twice for long; `picture` is left empty.
    std::vector<Line> recognize(Picture&& picture, const std::function<bool()>& stopped,
                                std::chrono::milliseconds bound = defaultBound);

    // The process id of this instance's reader, also while it starts, 0 while none runs
    // (a fresh one is started for the next picture). Any thread may ask, also while
    // another reads.
    int readerId() const noexcept;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace pebblenook::platform
