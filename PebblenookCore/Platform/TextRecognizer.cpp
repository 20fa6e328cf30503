#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pebblenook::platform {

namespace {

constexpr const char* english = "eng";

// Where this Tesseract keeps its language data; empty when even English is missing.
const std::string& dataFolder() {
    static const std::string folder = [] {
        tesseract::TessBaseAPI probe;
        if (probe.Init(nullptr, english, tesseract::OEM_LSTM_ONLY) != 0) return std::string();
        std::string path = probe.GetDatapath();
        probe.End();
        return path;
    }();
    return folder;
}

std::set<std::string> installedLanguages() {
    std::set<std::string> installed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dataFolder(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".traineddata") installed.insert(it->path().stem().string());
    }
    return installed;
}

std::string tesseractCode(std::string_view locale) {
    std::string name(locale.substr(0, locale.find('.')));
    std::string modifier;
    if (const auto at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.resize(at);
    }
    const auto underscore = name.find('_');
    const std::string language = name.substr(0, underscore);
    const std::string region = underscore == std::string::npos ? "" : name.substr(underscore + 1);
    if (language.empty() || language == "C" || language == "POSIX") return "";
    if (!std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return "";
    // Tesseract names a few languages by script or by an older code.
    if (language == "zh") return region == "TW" || region == "HK" || region == "MO" ? "chi_tra" : "chi_sim";
    if (language == "nb" || language == "nn" || language == "no") return "nor";
    if (language == "sr" && modifier == "latin") return "srp_latn";
    if (language.size() == 3) return language;
    const char* three = uloc_getISO3Language(language.c_str());
    return three ? std::string(three) : "";
}

} // namespace

std::vector<std::string> TextRecognizer::localeNames() {
    std::vector<std::string> names;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (colon != 0) names.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value) names.emplace_back(value);
    }
    return names;
}

std::vector<std::string> TextRecognizer::languagesFor(const std::vector<std::string>& locales,
                                                      const std::set<std::string>& installed) {
    std::vector<std::string> chosen;
    for (const auto& locale : locales) {
        const auto code = tesseractCode(locale);
        if (code.empty() || !installed.contains(code)) continue;
        if (std::find(chosen.begin(), chosen.end(), code) == chosen.end()) chosen.push_back(code);
    }
    if (std::find(chosen.begin(), chosen.end(), english) == chosen.end()) chosen.emplace_back(english);
    return chosen;
}

std::vector<std::string> TextRecognizer::languages() { return languagesFor(localeNames(), installedLanguages()); }

bool TextRecognizer::available() { return !dataFolder().empty(); }

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

TextRecognizer::TextRecognizer(Level level) : engine_(std::make_unique<Engine>()) {
    // Leptonica, under Tesseract, writes its own complaints ("box outside rectangle")
    // to stderr for every odd picture, and Tesseract its notes ("Estimating resolution
    // as ..."); what matters is logged by the passes. Where Tesseract's notes go is one
    // setting of the whole process that every engine reads as it works: it is set once,
    // before the first engine, never while another engine reads it.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", "/dev/null");
        return true;
    }();
    (void)quiet;
    auto& api = engine_->api;
    if (dataFolder().empty()) throw std::runtime_error("Tesseract's English data is not installed (tesseract-ocr-eng)");
    std::string wanted;
    for (const auto& language : languages()) wanted += (wanted.empty() ? "" : "+") + language;
    // The LSTM engine alone: the legacy one needs data Debian's language packages may
    // lack and is slower for no gain on printed text.
    if (api.Init(nullptr, wanted.c_str(), tesseract::OEM_LSTM_ONLY) != 0 &&
        api.Init(nullptr, english, tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("Tesseract's English data is not installed (tesseract-ocr-eng)");
    }
    setLevel(level);
}

void TextRecognizer::setLevel(Level level) {
    auto& api = engine_->api;
    if (level == Level::Fast) {
        // Video frames: scattered captions and signs rather than pages, and no second
        // pass over every line looking for light text on dark.
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetVariable("tessedit_do_invert", "0");
    } else {
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetVariable("tessedit_do_invert", "1");
    }
}

TextRecognizer::~TextRecognizer() {
    if (engine_) engine_->api.End();
}

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture) { return recognize(picture, {}); }

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture,
                                                            const std::function<bool()>& stopped) {
    return recognize(picture, stopped, Threshold::Global);
}

namespace {

bool usable(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.rgb.size() >= static_cast<std::size_t>(picture.width) * picture.height * 3;
}

// Tesseract's OpenMP loops would otherwise start a thread per core for each engine,
// engines run side by side, and this is background work: they take only the cores
// the machine leaves idle. The setting is the calling thread's own.
void bePolite() {
    thread_local const bool polite = [] {
        omp_set_dynamic(1);
        return true;
    }();
    (void)polite;
}

// Sets where the letters of the line at `line` lie. The line's own box takes in any mark
// of the picture that was read as part of a letter (a stripe or a dotted line of the
// picture beneath a caption can make it twice as tall), so the box is that of the
// letters no taller than half again their middle height.
void placeLetters(const tesseract::PageIterator& line, TextRecognizer::Line& read) {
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

std::string spanText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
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

// The lines of the image set in `api`, which is cleared after.
std::vector<TextRecognizer::Line> readLines(tesseract::TessBaseAPI& api, const std::function<bool()>& stopped,
                                            std::chrono::milliseconds bound) {
    std::vector<TextRecognizer::Line> lines;
    // A picture carries no trustworthy resolution; without one Tesseract guesses and says so.
    api.SetSourceResolution(300);
    // Tesseract asks between words whether to go on, and looks at its deadline there.
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(std::int32_t(std::clamp<std::chrono::milliseconds::rep>(bound.count(), 1, INT32_MAX)));
    if (stopped) {
        monitor.cancel = [](void* stop, int) { return (*static_cast<const std::function<bool()>*>(stop))(); };
        monitor.cancel_this = const_cast<std::function<bool()>*>(&stopped);
    }
    if (stopped && stopped()) {
        api.Clear();
        return lines;
    }
    // The page is laid out before the first word, deaf to both: a picture too dense to lay
    // out within the bound is not handed over.
    if (const int found = marks(api); found > TextRecognizer::mostMarks) {
        api.Clear();
        throw TextRecognizer::OverBound("too dense: " + std::to_string(found) + " marks");
    }
    if (api.Recognize(&monitor) != 0) {
        api.Clear();
        if (!(stopped && stopped()) && monitor.deadline_exceeded()) {
            throw TextRecognizer::OverBound("took over " + spanText(bound));
        }
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    constexpr auto level = tesseract::RIL_TEXTLINE;
    if (it && !it->Empty(level)) {
        do {
            const std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            if (!text) continue;
            std::string line(text.get());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (line.empty()) continue;
            TextRecognizer::Line read;
            read.text = std::move(line);
            read.confidence = std::clamp(it->Confidence(level) / 100.0f, 0.0f, 1.0f);
            placeLetters(*it, read);
            tesseract::ResultIterator words(*it);
            do {
                const std::unique_ptr<char[]> word(words.GetUTF8Text(tesseract::RIL_WORD));
                if (word && *word.get()) {
                    read.words.push_back(
                        {word.get(), std::clamp(words.Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f)});
                }
            } while (!words.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     words.Next(tesseract::RIL_WORD));
            lines.push_back(std::move(read));
        } while (it->Next(level));
    }
    api.Clear();
    return lines;
}

} // namespace

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture,
                                                            const std::function<bool()>& stopped, Threshold threshold,
                                                            std::chrono::milliseconds bound) {
    if (!usable(picture)) return {};
    bePolite();
    auto& api = engine_->api;
    // Tesseract's Otsu and Sauvola methods.
    api.SetVariable("thresholding_method", threshold == Threshold::Local ? "2" : "0");
    api.SetImage(picture.rgb.data(), picture.width, picture.height, 3, picture.width * 3);
    return readLines(api, stopped, bound);
}

std::vector<TextRecognizer::Line> TextRecognizer::recognize(Picture&& picture, const std::function<bool()>& stopped,
                                                            std::chrono::milliseconds bound) {
    if (!usable(picture)) return {};
    bePolite();
    // The image Tesseract would make of the bytes, made here so that the picture can go
    // before Tesseract takes its own copy.
    using Image = std::unique_ptr<PIX, void (*)(PIX*)>;
    Image image(pixCreate(picture.width, picture.height, 32), [](PIX* pix) { pixDestroy(&pix); });
    if (!image) return {};
    l_uint32* data = pixGetData(image.get());
    const auto wordsPerLine = std::size_t(pixGetWpl(image.get()));
    for (std::size_t y = 0; y < std::size_t(picture.height); ++y) {
        const std::uint8_t* in = picture.rgb.data() + y * std::size_t(picture.width) * 3;
        l_uint32* out = data + y * wordsPerLine;
        for (int x = 0; x < picture.width; ++x, in += 3) {
            out[x] = (l_uint32(in[0]) << L_RED_SHIFT) | (l_uint32(in[1]) << L_GREEN_SHIFT) |
                     (l_uint32(in[2]) << L_BLUE_SHIFT);
        }
    }
    picture = Picture{};
    auto& api = engine_->api;
    api.SetVariable("thresholding_method", "0");
    api.SetImage(image.get());
    image.reset();
    return readLines(api, stopped, bound);
}

} // namespace pebblenook::platform
