#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <stdexcept>

namespace pebblenook::platform {

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

TextRecognizer::TextRecognizer(Level level) : engine_(std::make_unique<Engine>()) {
    // Leptonica, under Tesseract, writes its own complaints ("box outside rectangle")
    // to stderr for every odd picture; what matters is logged by the passes.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    auto& api = engine_->api;
    // The LSTM engine alone: the legacy one needs data Debian's English package may
    // lack and is slower for no gain on printed text.
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("Tesseract's English data is not installed (tesseract-ocr-eng)");
    }
    // Tesseract's notes ("Estimating resolution as ...") would otherwise go to stderr.
    api.SetVariable("debug_file", "/dev/null");
    if (level == Level::Fast) {
        // Video frames: scattered captions and signs rather than pages, and no second
        // pass over every line looking for light text on dark.
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetVariable("tessedit_do_invert", "0");
    } else {
        api.SetPageSegMode(tesseract::PSM_AUTO);
    }
}

TextRecognizer::~TextRecognizer() {
    if (engine_) engine_->api.End();
}

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture) {
    std::vector<Line> lines;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < static_cast<std::size_t>(picture.width) * picture.height * 3) {
        return lines;
    }
    // Tesseract's OpenMP loops would otherwise start a thread per core for each engine,
    // engines run side by side, and this is background work: they take only the
    // cores the machine leaves idle. The setting is the calling thread's own.
    thread_local const bool polite = [] {
        omp_set_dynamic(1);
        return true;
    }();
    (void)polite;
    auto& api = engine_->api;
    api.SetImage(picture.rgb.data(), picture.width, picture.height, 3, picture.width * 3);
    // A picture carries no trustworthy resolution; without one Tesseract guesses and says so.
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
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
            lines.push_back({std::move(line), std::clamp(it->Confidence(level) / 100.0f, 0.0f, 1.0f)});
        } while (it->Next(level));
    }
    api.Clear();
    return lines;
}

} // namespace pebblenook::platform
