#include "PebblenookCore/Work/SceneWorker.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Faces/FaceCollector.hpp"
#include "PebblenookCore/Media/SceneTimecode.hpp"
#include "PebblenookCore/Platform/PictureScaler.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Platform/VideoFrames.hpp"
#include "PebblenookCore/Work/CaptionBox.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"
#include "PebblenookCore/Work/RecognizerPool.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pebblenook {

using platform::Picture;
using platform::UnicodeText;

namespace {

// Metadata entries whose key holds one of these are read for camera words; FFmpeg
// calls the copyright atom ("cprt") "copyright".
constexpr std::array<std::string_view, 7> cameraKeys{"make", "model", "software", "encoder", "cprt", "author", "copyright"};
constexpr std::array<std::string_view, 6> droneMakers{"dji", "autel", "skydio", "parrot", "hubsan", "potensic"};
// Besides letters, digits and blanks, what a line of real text may hold.
constexpr std::u32string_view textMarks = U".,:;'\"!?&-/()#@%$+";
constexpr std::size_t shortestLine = 3;
constexpr std::size_t longestLine = 200;
constexpr double plainShare = 0.95;
constexpr std::size_t shortestWord = 3;
// Text recognition needs at least this many pixels each way.
constexpr int smallestReadable = 32;

std::string lower(std::string_view text) { return UnicodeText::lowercased(text); }

// Spaces and tabs, not line breaks.
bool isBlank(char32_t c) {
    if (c == U'\t') return true;
    const bool lineBreak = (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
    return !lineBreak && UnicodeText::isWhitespace(c);
}

std::string trimmedBlanks(std::string_view line) {
    const auto chars = UnicodeText::decode(line);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && isBlank(chars[begin])) ++begin;
    while (end > begin && isBlank(chars[end - 1])) --end;
    return UnicodeText::encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

bool holdsLetterOrDigit(std::string_view word) {
    const auto chars = UnicodeText::decode(word);
    return std::any_of(chars.begin(), chars.end(),
                       [](char32_t c) { return UnicodeText::isLetter(c) || UnicodeText::isNumeric(c); });
}

// Takes off the marks that no text holds at the line's ends, as which the edges of a
// caption's box and of the picture's stripes beside it are read: words without a letter
// or digit, then other marks than textMarks. The line's confidence becomes that of the
// words left. A line with nothing to take off stays as it is.
void dropEdgeMarks(platform::TextRecognizer::Line& line) {
    const auto& words = line.words;
    const auto real = [](const platform::TextRecognizer::Word& word) { return holdsLetterOrDigit(word.text); };
    const auto first = std::find_if(words.begin(), words.end(), real);
    if (first == words.end()) {
        if (!words.empty()) line = {};
        return;
    }
    const auto last = std::find_if(words.rbegin(), words.rend(), real).base();
    std::string text;
    float confidence = 0;
    for (auto word = first; word != last; ++word) {
        text += (text.empty() ? "" : " ") + word->text;
        confidence += word->confidence;
    }
    const auto chars = UnicodeText::decode(text);
    const auto kept = [](char32_t c) {
        return UnicodeText::isLetter(c) || UnicodeText::isNumeric(c) || textMarks.find(c) != std::u32string_view::npos;
    };
    std::size_t begin = 0, end = chars.size();
    while (begin < end && !kept(chars[begin])) ++begin;
    while (end > begin && !kept(chars[end - 1])) --end;
    if (first == words.begin() && last == words.end() && begin == 0 && end == chars.size()) return;
    line.text = UnicodeText::encode(std::u32string_view(chars).substr(begin, end - begin));
    line.confidence = confidence / float(last - first);
    // The words keep what the text kept of them.
    std::vector<platform::TextRecognizer::Word> trimmed(first, last);
    auto front = UnicodeText::decode(trimmed.front().text);
    trimmed.front().text = UnicodeText::encode(std::u32string_view(front).substr(std::min(begin, front.size())));
    auto back = UnicodeText::decode(trimmed.back().text);
    back.resize(back.size() - std::min(chars.size() - end, back.size()));
    trimmed.back().text = UnicodeText::encode(back);
    line.words = std::move(trimmed);
}

using Line = platform::TextRecognizer::Line;

std::chrono::milliseconds textBound() { return std::chrono::milliseconds(SceneWorker::textBoundMilliseconds.load()); }

// Whether each word of `line` that reaches outside [at, at + length) of `text`, the line's
// text trimmed (a word the band added, or one it added letters to), was read at textFloor.
bool addedWordsAreSure(const Line& line, std::string_view text, std::size_t at, std::size_t length) {
    std::size_t from = 0;
    for (const auto& word : line.words) {
        const auto begin = text.find(word.text, from);
        if (begin == std::string_view::npos) continue;  // a mark taken off the line's ends
        const auto end = begin + word.text.size();
        from = end;
        const bool added = begin < at || end > at + length;
        if (added && word.confidence < SceneWorker::textFloor) return false;
    }
    return true;
}

// `line`, read from `page`, read once more from the band of rows around it: reading the
// whole picture, the recogniser can join the letters at a line's end to a textured patch
// of the picture beside them and drop them with it. The band's reading of the line, placed
// in `page`, when it holds the line's text and more and each word it lengthened or added
// was read with confidence (more words only when the whole reading is at textFloor too);
// else the line.
Line wholeLine(const Picture& page, const Line& line, platform::TextRecognizer& recognizer,
               platform::TextRecognizer::Threshold threshold, std::stop_token stop) {
    // The rows of the line and half its height above and below, the whole width.
    const int margin = std::max(line.height / 2, smallestReadable / 2);
    const int top = std::max(0, line.top - margin);
    const int bottom = std::min(page.height, line.top + line.height + margin);
    if (line.height <= 0 || bottom - top >= page.height || bottom - top < smallestReadable) return line;
    const auto rowBytes = std::size_t(page.width) * 3;
    Picture rows{page.width, bottom - top,
                 std::vector<std::uint8_t>(page.rgb.begin() + std::ptrdiff_t(rowBytes * std::size_t(top)),
                                           page.rgb.begin() + std::ptrdiff_t(rowBytes * std::size_t(bottom)))};
    const auto original = trimmedBlanks(line.text);
    Line whole = line;
    std::size_t longest = original.size();
    std::vector<Line> band;
    try {
        band = recognizer.recognize(rows, [&stop] { return stop.stop_requested(); }, threshold, textBound());
    } catch (const platform::TextRecognizer::OverBound&) {
        return line;  // the line as the whole picture gave it
    }
    for (auto& again : band) {
        dropEdgeMarks(again);
        const int middle = top + again.top + again.height / 2;
        if (middle < line.top || middle > line.top + line.height) continue;
        const auto text = trimmedBlanks(again.text);
        const auto at = text.find(original);
        if (text.size() <= longest || at == std::string::npos || !SceneWorker::looksLikeText(text)) continue;
        const auto added = UnicodeText::decode(text.substr(0, at) + text.substr(at + original.size()));
        const bool wordEnds = std::all_of(added.begin(), added.end(), [](char32_t c) {
            return UnicodeText::isLetter(c) || UnicodeText::isNumeric(c);
        });
        if ((wordEnds || again.confidence >= SceneWorker::textFloor) &&
            addedWordsAreSure(again, text, at, original.size())) {
            longest = text.size();
            whole = std::move(again);
            whole.top += top;
        }
    }
    return whole;
}

// Whether the middle of `part`, a line of the same picture, lies within `whole`'s letters:
// the same letters read twice, as when the recogniser cut a line in two (or read a piece of
// it again) and the band read it whole.
bool holds(const Line& whole, const Line& part) {
    if (whole.height <= 0 || part.height <= 0) return false;
    const int across = part.left + part.width / 2;
    const int down = part.top + part.height / 2;
    return across >= whole.left && across <= whole.left + whole.width && down >= whole.top &&
           down <= whole.top + whole.height;
}

// Shows the watchdog the recogniser a frame's text is read with, while it is: the
// reader's work is the analysis's then.
class ReadingShown {
public:
    ReadingShown(SceneWorker::Heartbeat* beat, const platform::TextRecognizer* reader) : beat_(reader ? beat : nullptr) {
        if (beat_) beat_->readingWith(reader);
    }
    ~ReadingShown() {
        if (beat_) beat_->readingWith(nullptr);
    }
    ReadingShown(const ReadingShown&) = delete;
    ReadingShown& operator=(const ReadingShown&) = delete;

private:
    SceneWorker::Heartbeat* beat_;
};

// The working state of one analysis: the cut rule and the counts of the whole clip.
class SceneCutter {
public:
    explicit SceneCutter(SceneResult& result) : result_(result) {}

    void addTags(const std::vector<TagLabel>& labels) {
        for (const auto& label : labels) {
            ++result_.tagCount[label.word];
            auto& best = result_.tagMax[label.word];
            best = std::max(best, label.confidence);
        }
    }

    // The frame's accepted lines joined; remembers every new line of the clip.
    std::string acceptText(std::string_view recognised) {
        std::vector<std::string> kept;
        for (const auto& piece : nonEmptyLines(recognised)) {
            auto line = trimmedBlanks(piece);
            if (!SceneWorker::looksLikeText(line)) continue;
            if (seen_.insert(lower(line)).second) result_.lines.push_back(line);
            kept.push_back(std::move(line));
        }
        return joined(kept);
    }

    void frame(const Picture& picture, double t, std::vector<std::string> words, std::string text) {
        const std::set<std::string> tagSet(words.begin(), words.end());
        const bool tagsShift = !reference_ || SceneWorker::jaccard(*reference_, tagSet) < SceneWorker::cutSimilarity;
        if ((tagsShift && !tagSet.empty()) || (!text.empty() && text != lastText_)) {
            SceneResult::Scene scene{t, std::move(words), text, std::nullopt};
            if (result_.scenes.size() < SceneWorker::maxSceneImages) {
                scene.image = SceneWorker::scaled(picture, SceneWorker::sceneImageSide);
            }
            result_.scenes.push_back(std::move(scene));
            reference_ = tagSet;
        }
        if (!text.empty()) lastText_ = std::move(text);
    }

private:
    SceneResult& result_;
    std::optional<std::set<std::string>> reference_;
    std::string lastText_;
    std::set<std::string> seen_;
};

} // namespace

std::pair<std::vector<double>, double> SceneWorker::sampleTimes(double duration) {
    std::vector<double> times;
    if (!std::isfinite(duration) || duration <= shortestClip) return {times, minInterval};
    const double step = std::max(duration / maxSamples, minInterval);
    const double first = std::min(0.5, duration / 2);
    for (int i = 0; i < maxSamples; ++i) {
        const double t = first + step * i;
        if (t >= duration) break;
        times.push_back(t);
    }
    return {times, step};
}

SceneResult SceneWorker::analyze(const std::filesystem::path& url, std::shared_ptr<ImageClassifier> tags, bool ocr,
                                 Heartbeat* beat, std::shared_ptr<FaceEngine> faces, std::stop_token stop) {
    SceneResult result;
    std::optional<FaceCollector> collector;
    if (faces) {
        collector.emplace(faces);
        result.faces.emplace();
    }
    const auto touch = [beat] {
        if (beat) beat->touch();
    };
    const auto filename = url.filename().string();

    std::optional<platform::VideoFrames> video;
    try {
        video.emplace(url, [stop] { return stop.stop_requested(); });
    } catch (...) {
        result.cameraTags = cameraTags({}, filename);
        return result;
    }
    result.cameraTags = cameraTags(video->metadata(), filename);
    touch();
    const auto duration = video->duration();
    if (!duration || !std::isfinite(*duration) || *duration <= shortestClip || !video->hasVideo()) return result;
    touch();
    // Frames that nothing would look at are not decoded.
    if (!tags && !ocr && !collector) return result;

    // Text is read with an engine borrowed for one frame at a time: a read stuck on the
    // drive holds none.
    auto& engines = RecognizerPool::shared();

    const auto [times, step] = sampleTimes(*duration);
    SceneCutter cutter(result);
    for (const double wanted : times) {
        if (stop.stop_requested()) break;
        touch();
        std::optional<platform::VideoFrames::Frame> frame;
        try {
            // The frame nearest to its time, not a key frame up to half a step away: that
            // could fall outside a caption on screen for one step.
            frame = video->frame(wanted, step / 2, frameSide, true);
        } catch (...) {
        }
        if (!frame) continue;
        const double t = frame->t;
        ++result.sampled;
        result.readUpTo = t;
        if (collector) collector->add(frame->picture, t);

        std::vector<std::string> words;
        if (tags) {
            try {
                const auto labels = tags->classify(frame->picture, tagFloor, tagsPerFrame);
                for (const auto& label : labels) words.push_back(label.word);
                cutter.addTags(labels);
            } catch (...) {
                words.clear();
            }
        }
        std::string text;
        if (ocr) {
            const auto noReader = [&](const std::exception& why) {
                // Neither this frame nor those after it are read for text.
                result.textCutShort.push_back({t, std::string(why.what()) + "; no later frame is read for text", false});
                ocr = false;
            };
            std::optional<RecognizerPool::Lease> reader;
            try {
                reader = engines.take(platform::TextRecognizer::Level::Fast, stop);
            } catch (const platform::TextRecognizer::NotStarted& why) {
                noReader(why);
            } catch (...) {
                ocr = false;  // without its data Tesseract reads nothing; the frames still give tags and faces
            }
            const ReadingShown shown(beat, reader ? &**reader : nullptr);
            // A reader that ends on the frame is followed by a fresh one, up to frameReaderTries.
            for (int tries = 1; reader; ++tries) {
                try {
                    text = cutter.acceptText(recognizeFast(frame->picture, **reader, stop));
                } catch (const platform::TextRecognizer::OverBound& over) {
                    std::vector<std::string> read;
                    for (const auto& line : over.lines()) read.push_back(line.text);
                    text = cutter.acceptText(joined(read));
                    result.textCutShort.push_back({t, over.what(), !read.empty()});
                } catch (const platform::TextRecognizer::NotStarted& why) {
                    noReader(why);
                } catch (const std::exception& ended) {
                    if (tries < frameReaderTries && !stop.stop_requested()) continue;
                    result.textCutShort.push_back({t, ended.what(), false});
                } catch (...) {
                }
                break;
            }
        }
        cutter.frame(frame->picture, t, std::move(words), std::move(text));
        if (beat) beat->frameRead(result, collector ? &collector->found() : nullptr);
    }
    if (collector) result.faces = collector->takeFound();
    return result;
}

std::vector<std::string> SceneWorker::cameraTags(const std::vector<std::pair<std::string, std::string>>& metadata,
                                                 std::string_view filename) {
    std::string hints = lower(filename.substr(0, 4)) == "dji_" ? "dji " : "";
    for (const auto& [key, value] : metadata) {
        const auto name = lower(key);
        const bool read = std::any_of(cameraKeys.begin(), cameraKeys.end(),
                                      [&](std::string_view wanted) { return name.find(wanted) != std::string::npos; });
        if (read && !value.empty()) hints += lower(value) + " ";
    }
    std::vector<std::string> words;
    std::vector<std::string> makers;
    for (const auto maker : droneMakers) {
        if (hints.find(maker) != std::string::npos) makers.emplace_back(maker);
    }
    if (!makers.empty()) {
        words = {"drone", "aerial"};
        words.insert(words.end(), makers.begin(), makers.end());
    }
    if (hints.find("gopro") != std::string::npos) words.insert(words.end(), {"gopro", "action camera"});
    if (hints.find("insta360") != std::string::npos) words.insert(words.end(), {"insta360", "360 camera"});
    return words;
}

std::string SceneWorker::recognizeFast(const Picture& picture, platform::TextRecognizer& recognizer,
                                       std::stop_token stop) {
    if (picture.width < smallestReadable || picture.height < smallestReadable) return "";
    using Threshold = platform::TextRecognizer::Threshold;
    const auto stopped = [&stop] { return stop.stop_requested(); };
    // Why the bound cut a reading short, once it did: no more is read of the frame.
    std::optional<std::string> cutShort;
    const auto read = [&](const Picture& page, Threshold threshold) {
        std::vector<Line> found;
        try {
            found = recognizer.recognize(page, stopped, threshold, textBound());
        } catch (const platform::TextRecognizer::OverBound& over) {
            cutShort = over.what();
            found = over.lines();
        }
        std::vector<Line> kept;
        for (auto& line : found) {
            dropEdgeMarks(line);
            if (line.confidence < textFloor || line.text.empty()) continue;
            if (std::any_of(kept.begin(), kept.end(), [&](const Line& whole) { return holds(whole, line); })) continue;
            if (!stop.stop_requested() && !cutShort && looksLikeText(trimmedBlanks(line.text))) {
                line = wholeLine(page, line, recognizer, threshold, stop);
            }
            // The first line the whole one holds gives up its place to it; the others go.
            const auto held = [&](const Line& part) { return holds(line, part); };
            const auto first = std::find_if(kept.begin(), kept.end(), held);
            if (first == kept.end()) {
                kept.push_back(std::move(line));
                continue;
            }
            *first = std::move(line);
            kept.erase(std::remove_if(first + 1, kept.end(), [&](const Line& part) { return holds(*first, part); }),
                       kept.end());
        }
        return kept;
    };
    auto lines = read(picture, Threshold::Global);
    // Dark captions in a light box over a darker picture are read from the box cut out
    // with the picture round it made paper: in the whole frame their letters are joined
    // to the picture. What the frame gave there was the same caption, misread.
    if (readBoxes) {
        for (const auto& box : CaptionBox::find(picture)) {
            if (stop.stop_requested() || cutShort) break;
            Line region;
            region.left = box.left;
            region.top = box.top;
            region.width = box.picture.width;
            region.height = box.picture.height;
            std::erase_if(lines, [&](const Line& line) { return holds(region, line); });
            for (auto& line : read(box.picture, Threshold::Global)) {
                line.left += box.left;
                line.top += box.top;
                const auto below =
                    std::find_if(lines.begin(), lines.end(), [&](const Line& other) { return other.top > line.top; });
                lines.insert(below, std::move(line));
            }
        }
    }
    // The recogniser reads dark text on light. Titles and captions are mostly light on
    // a darker picture: a frame that gave nothing readable is read again inverted,
    // rather than every line twice, so frames with dark text cost nothing more. Such
    // captions often sit in a translucent box over a moving picture, so the second
    // reading thresholds each neighbourhood on its own.
    const bool readable = std::any_of(lines.begin(), lines.end(), [](const Line& line) {
        return looksLikeText(trimmedBlanks(line.text));
    });
    if (!readable && readInverted && !stop.stop_requested() && !cutShort) {
        Picture negative = picture;
        for (auto& value : negative.rgb) value = std::uint8_t(255 - value);
        lines = read(negative, Threshold::Local);
    }
    if (cutShort) throw platform::TextRecognizer::OverBound(*cutShort, std::move(lines));
    std::vector<std::string> texts;
    for (auto& line : lines) texts.push_back(std::move(line.text));
    return joined(texts);
}

bool SceneWorker::looksLikeText(std::string_view line) {
    const auto count = graphemeCount(line);
    if (count < std::int64_t(shortestLine) || count > std::int64_t(longestLine)) return false;
    const auto chars = UnicodeText::decode(line);
    std::size_t plain = 0;
    std::size_t letters = 0;
    for (const char32_t c : chars) {
        const bool letter = UnicodeText::isLetter(c);
        letters += letter ? 1 : 0;
        if (letter || UnicodeText::isNumeric(c) || isBlank(c) ||
            textMarks.find(c) != std::u32string_view::npos) {
            ++plain;
        }
    }
    if (double(plain) < plainShare * double(chars.size())) return false;

    std::size_t wordLetters = 0;
    bool anyWord = false;
    std::size_t start = 0;
    while (start <= chars.size()) {
        std::size_t end = start;
        while (end < chars.size() && chars[end] != U' ' && chars[end] != U'/') ++end;
        const auto word = std::u32string_view(chars).substr(start, end - start);
        const bool real = word.size() >= shortestWord && std::all_of(word.begin(), word.end(), [](char32_t c) {
                              return c == U'\'' || UnicodeText::isLetter(c);
                          });
        if (real) {
            anyWord = true;
            wordLetters += word.size();
        }
        start = end + 1;
    }
    return anyWord && double(letters) / 2 <= double(wordLetters);
}

double SceneWorker::jaccard(const std::set<std::string>& a, const std::set<std::string>& b) {
    if (a.empty() && b.empty()) return 1;
    std::size_t shared = 0;
    for (const auto& word : a) shared += b.count(word);
    return double(shared) / double(a.size() + b.size() - shared);
}

std::optional<Picture> SceneWorker::scaled(const Picture& picture, int maxSide) {
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    const double factor = std::min(double(maxSide) / double(picture.longerSide()), 1.0);
    const int width = std::max(1, int(double(picture.width) * factor));
    const int height = std::max(1, int(double(picture.height) * factor));
    return platform::PictureScaler::resized(picture, width, height);
}

std::string SceneWorker::timecode(double seconds) { return sceneTimecode(seconds); }

} // namespace pebblenook
