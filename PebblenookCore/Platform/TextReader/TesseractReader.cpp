#include "PebblenookCore/Platform/TextReader/TesseractReader.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pebblenook::platform {

namespace {

using Line = TextRecognizer::Line;

std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Sets where the letters of the line at `line` lie. The line's own box takes in any mark
// of the picture that was read as part of a letter (a stripe or a dotted line of the
// picture beneath a caption can make it twice as tall), so the box is that of the
// letters no taller than half again their middle height.
void placeLetters(const tesseract::PageIterator& line, Line& read) {
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> letters;
    tesseract::PageIterator symbols(line);
    do {
        Box box{};
        if (symbols.BoundingBox(tesseract::RIL_SYMBOL, &box.left, &box.top, &box.right, &box.bottom) &&
            box.bottom > box.top) {
            letters.push_back(box);
        }
    } while (!symbols.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL) &&
             symbols.Next(tesseract::RIL_SYMBOL));
    if (letters.empty()) return;
    std::vector<int> heights;
    for (const auto& box : letters) heights.push_back(box.bottom - box.top);
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    const int tallest = heights[heights.size() / 2] * 3 / 2;
    std::optional<Box> span;
    for (const auto& box : letters) {
        if (box.bottom - box.top > tallest) continue;
        if (!span) {
            span = box;
            continue;
        }
        span->left = std::min(span->left, box.left);
        span->top = std::min(span->top, box.top);
        span->right = std::max(span->right, box.right);
        span->bottom = std::max(span->bottom, box.bottom);
    }
    if (!span) return;
    read.left = span->left;
    read.top = span->top;
    read.width = span->right - span->left;
    read.height = span->bottom - span->top;
}

// The connected marks of the picture set in `api`, on the thresholded picture that
// Tesseract then lays out (it keeps it, so the thresholding is not done twice).
int marks(tesseract::TessBaseAPI& api) {
    Pix* binary = api.GetThresholdedImage();
    if (!binary) return 0;
    l_int32 count = 0;
    if (pixCountConnComp(binary, 8, &count) != 0) count = 0;
    pixDestroy(&binary);
    return count;
}

// The lines Tesseract read of the page set in `api`. After a cancelled reading the
// words it did not reach are empty, and so are the lines of only such words.
std::vector<Line> readLines(tesseract::TessBaseAPI& api) {
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    constexpr auto level = tesseract::RIL_TEXTLINE;
    if (!it || it->Empty(level)) return lines;
    do {
        const std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        if (!text) continue;
        std::string line(text.get());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        Line read;
        read.text = std::move(line);
        read.confidence = std::clamp(it->Confidence(level) / 100.0f, 0.0f, 1.0f);
        placeLetters(*it, read);
        tesseract::ResultIterator words(*it);
        do {
            const std::unique_ptr<char[]> word(words.GetUTF8Text(tesseract::RIL_WORD));
            if (word && *word.get()) {
                read.words.push_back({word.get(), std::clamp(words.Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f)});
            }
        } while (!words.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                 words.Next(tesseract::RIL_WORD));
        lines.push_back(std::move(read));
    } while (it->Next(level));
    return lines;
}

// What Tesseract asks between words: whether to stop, and why.
struct Watch {
    const std::function<bool()>& stopped;
    std::chrono::nanoseconds until;
    bool overBound = false;
    bool stop = false;

    static bool cancel(void* self, int) {
        auto& watch = *static_cast<Watch*>(self);
        if (watch.stopped && watch.stopped()) {
            watch.stop = true;
        } else if (threadTime() > watch.until) {
            watch.overBound = true;
        }
        return watch.stop || watch.overBound;
    }
};

} // namespace

struct TesseractReader::Engine {
    tesseract::TessBaseAPI api;
};

TesseractReader::TesseractReader(const std::string& languages) : engine_(std::make_unique<Engine>()) {
    // Leptonica writes its own complaints ("box outside rectangle") to stderr for every
    // odd picture, and Tesseract its notes ("Estimating resolution as ..."); what matters
    // is logged by the passes.
    setMsgSeverity(L_SEVERITY_NONE);
    auto& api = engine_->api;
    api.SetVariable("debug_file", "/dev/null");
    // The LSTM engine alone: the legacy one needs data Debian's language packages may
    // lack and is slower for no gain on printed text.
    if (api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0 &&
        api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("Tesseract's English data is not installed (tesseract-ocr-eng)");
    }
}

TesseractReader::~TesseractReader() { engine_->api.End(); }

TextReaderWire::Answer TesseractReader::read(Pix* picture, const TextReaderWire::Request& request,
                                             const std::function<bool()>& stopped) {
    const auto started = threadTime();
    auto& api = engine_->api;
    if (request.level == TextRecognizer::Level::Fast) {
        // Video frames: scattered captions and signs rather than pages, and no second
        // pass over every line looking for light text on dark.
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetVariable("tessedit_do_invert", "0");
    } else {
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetVariable("tessedit_do_invert", "1");
    }
    // Tesseract's Otsu and Sauvola methods.
    api.SetVariable("thresholding_method", request.threshold == TextRecognizer::Threshold::Local ? "2" : "0");
    api.SetImage(picture);
    pixDestroy(&picture);
    // A picture carries no trustworthy resolution; without one Tesseract guesses and says so.
    api.SetSourceResolution(300);

    TextReaderWire::Answer answer;
    Watch watch{stopped, started + std::chrono::milliseconds(request.boundMilliseconds)};
    // The page is laid out before the first word, deaf to both the bound and a stop; its
    // cost grows with the square of its marks, so a picture of too many is not handed over.
    if (Watch::cancel(&watch, 0)) {
        answer.ending = watch.stop ? TextReaderWire::Ending::stopped : TextReaderWire::Ending::overBound;
    } else if (const int found = marks(api); found > TextRecognizer::mostMarks) {
        answer.ending = TextReaderWire::Ending::tooDense;
        answer.marks = std::uint32_t(found);
    } else {
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &Watch::cancel;
        monitor.cancel_this = &watch;
        api.Recognize(&monitor);
        answer.lines = readLines(api);
        if (watch.stop) {
            answer.ending = TextReaderWire::Ending::stopped;
        } else if (watch.overBound) {
            answer.ending = TextReaderWire::Ending::overBound;
        }
    }
    api.Clear();
    return answer;
}

} // namespace pebblenook::platform
