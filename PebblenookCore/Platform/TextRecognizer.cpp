#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include "PebblenookCore/Platform/EnvironmentLock.hpp"
#include "PebblenookCore/Platform/HelperProcess.hpp"
#include "PebblenookCore/Platform/TextReaderWire.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pebblenook::platform {

namespace {

constexpr const char* english = "eng";

// The file Tesseract's last probe asked for; only that probe's thread sets it.
thread_local std::string* askedFor = nullptr;

// Where this Tesseract keeps its language data; empty when even English is missing.
// Tesseract tells where only as it loads a language, which takes seconds on a busy
// machine and would hold up a quit: the probe hands it a reader that notes the file
// asked for and refuses it, so nothing is read.
const std::string& dataFolder() {
    static const std::string folder = [] {
        std::string asked;
        askedFor = &asked;
        tesseract::TessBaseAPI probe;
        // The refused file makes Tesseract print an error; this process prints none of its.
        probe.SetVariable("debug_file", "/dev/null");
        (void)probe.Init(nullptr, 0, english, tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false,
                         [](const char* file, std::vector<char>*) {
                             if (askedFor != nullptr) *askedFor = file;
                             return false;
                         });
        askedFor = nullptr;
        std::error_code error;
        if (asked.empty() || !std::filesystem::exists(asked, error)) return std::string();
        return std::filesystem::path(asked).parent_path().string();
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


namespace {

using Clock = std::chrono::steady_clock;
using Wire = TextReaderWire;

// How often a reading in progress is looked at: its CPU time, a stop.
constexpr std::chrono::milliseconds lookInterval{50};
// CPU time a reading may run past its bound before its reader is ended. The reader gives
// up at its bound between words, each of which takes far less; only a layout does not.
constexpr std::chrono::milliseconds overrun{1'000};
// How long a reader just started is waited for to say whether it can read.
constexpr std::chrono::seconds helloWait{120};
// How long a reader that closed its socket is given to end, to say how it ended.
constexpr std::chrono::milliseconds endWait{1'000};

// The reader program: the one the environment names (tests: a stand-in), else where it
// is installed beside this program, else where it was built.
std::filesystem::path readerProgram() {
    {
        const std::lock_guard held(environmentLock());
        if (const char* named = std::getenv(TextRecognizer::programVariable); named && *named) return named;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = (self.parent_path() / PEBBLENOOK_TEXT_READER_BESIDE).lexically_normal();
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return PEBBLENOOK_TEXT_READER_BUILT;
}

bool usable(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.rgb.size() >= static_cast<std::size_t>(picture.width) * picture.height * 3;
}

std::string spanText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

// The reader closed its socket: it died, or is dying.
struct ReaderGone {};

// The frames the reader sends, gathered as they come.
class Frames {
public:
    // Reads what the socket holds; throws ReaderGone when the reader closed it.
    void take(int socket) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                bytes_.append(chunk, std::size_t(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            throw ReaderGone();
        }
    }
    // The first whole frame's payload, once it is in.
    std::optional<std::string> next() {
        std::uint32_t size = 0;
        if (bytes_.size() < sizeof size) return std::nullopt;
        std::memcpy(&size, bytes_.data(), sizeof size);
        if (size > Wire::largestFrame) {
            throw TextRecognizer::ReaderEnded("the text reader sent a frame of " + std::to_string(size) + " bytes");
        }
        if (bytes_.size() < sizeof size + size) return std::nullopt;
        std::string payload = bytes_.substr(sizeof size, size);
        bytes_.erase(0, sizeof size + size);
        return payload;
    }

private:
    std::string bytes_;
};

constexpr const char* garbled = "the text reader's answer could not be read";

// Waits up to one look for the socket to be ready for `events`.
void look(int socket, short events) {
    pollfd entry{socket, events, 0};
    ::poll(&entry, 1, int(lookInterval.count()));
}

} // namespace

struct TextRecognizer::Engine {
    Level level = Level::Accurate;
    std::string languages;
    std::unique_ptr<HelperProcess> reader;
    // The reader's process id, for other threads to ask while this one reads.
    std::atomic<int> readerId{0};

    // The running reader, started when none runs (also in place of one that ended since
    // its last picture, which is none of the next picture's doing). Throws NotStarted when
    // it cannot be started or cannot read.
    HelperProcess& running() {
        if (reader && reader->ended()) end();
        if (reader) return *reader;
        // One thread: the bound is the reading thread's own time, and Tesseract's OpenMP
        // threads waiting for each other spin on a busy machine.
        std::unique_ptr<HelperProcess> started;
        try {
            started = std::make_unique<HelperProcess>(readerProgram(), std::vector<std::string>{languages},
                                                      std::vector<std::string>{"OMP_THREAD_LIMIT=1"});
        } catch (const std::runtime_error& error) {
            throw NotStarted(error.what());
        }
        // Loading the languages is the reader's work too, and takes a while on a busy machine.
        readerId = started->id();
        Frames frames;
        const auto until = Clock::now() + helloWait;
        std::optional<std::string> hello;
        try {
            while (!(hello = frames.next()) && Clock::now() < until) {
                look(started->socket(), POLLIN);
                frames.take(started->socket());
            }
        } catch (const ReaderGone&) {
        } catch (const ReaderEnded&) {
        }
        const auto said = hello ? Wire::decodeHello(*hello) : std::nullopt;
        if (!said || !said->problem.empty()) readerId = 0;
        if (!said) {
            started->kill();
            throw NotStarted("the text reader did not start");
        }
        if (!said->problem.empty()) throw NotStarted(said->problem);
        reader = std::move(started);
        return *reader;
    }

    void end() noexcept {
        readerId = 0;
        if (reader) reader->kill();
        reader.reset();
    }

    std::chrono::nanoseconds cpuTime() const { return reader->cpuTime().value_or(std::chrono::nanoseconds::zero()); }

    // Sends all of `bytes`, looking at `stopped` while the socket is full; false when a
    // stop came first (the reader then has part of a picture and is ended).
    bool send(std::string_view bytes, const std::function<bool()>& stopped) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(reader->socket(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                bytes.remove_prefix(std::size_t(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw ReaderGone();
            if (stopped && stopped()) {
                end();
                return false;
            }
            look(reader->socket(), POLLOUT);
        }
        return true;
    }

    std::vector<Line> read(const Picture& picture, Threshold threshold, std::chrono::milliseconds bound,
                           const std::function<bool()>& stopped, Picture* handedOver) {
        running();
        if (stopped && stopped()) return {};
        try {
            return answer(picture, threshold, bound, stopped, handedOver);
        } catch (const ReaderGone&) {
            const auto how = reader ? reader->howEnded(endWait) : std::string();
            end();
            throw ReaderEnded("the text reader " + (how.empty() ? std::string("ended") : how));
        } catch (const ReaderEnded&) {
            end();
            throw;
        }
    }

    std::vector<Line> answer(const Picture& picture, Threshold threshold, std::chrono::milliseconds bound,
                             const std::function<bool()>& stopped, Picture* handedOver) {
        const auto started = cpuTime();
        Wire::Request request;
        request.level = level;
        request.threshold = threshold;
        request.boundMilliseconds = std::uint32_t(std::clamp<std::chrono::milliseconds::rep>(bound.count(), 1, INT32_MAX));
        request.width = std::uint32_t(picture.width);
        request.height = std::uint32_t(picture.height);
        const std::string_view pixels(reinterpret_cast<const char*>(picture.rgb.data()),
                                      std::size_t(picture.width) * std::size_t(picture.height) * 3);
        if (!send(Wire::encode(request), stopped) || !send(pixels, stopped)) return {};
        if (handedOver) *handedOver = Picture{};

        Frames frames;
        std::optional<Clock::time_point> stopAsked;
        for (;;) {
            look(reader->socket(), POLLIN);
            frames.take(reader->socket());
            if (const auto payload = frames.next()) {
                auto said = Wire::decodeAnswer(*payload);
                if (!said) throw ReaderEnded(garbled);
                switch (said->ending) {
                case Wire::Ending::whole:
                case Wire::Ending::stopped:
                    return std::move(said->lines);
                case Wire::Ending::overBound:
                    throw OverBound("took over " + spanText(bound) + " of CPU time", std::move(said->lines));
                case Wire::Ending::tooDense:
                    throw OverBound("too dense: " + std::to_string(said->marks) + " marks");
                }
                throw ReaderEnded(garbled);
            }
            if (!stopAsked && stopped && stopped()) {
                // Heard between words; a layout in progress does not hear it.
                const char stop = Wire::stopTag;
                ::send(reader->socket(), &stop, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                stopAsked = Clock::now();
            }
            if (stopAsked && Clock::now() - *stopAsked > stopGrace) {
                end();
                return {};
            }
            if (cpuTime() - started > bound + overrun) {
                end();
                throw OverBound("took over " + spanText(bound) + " of CPU time");
            }
        }
    }
};

TextRecognizer::TextRecognizer(Level level) : engine_(std::make_unique<Engine>()) {
    // Leptonica writes its own complaints ("box outside rectangle") to stderr for every odd
    // picture, and Tesseract its notes; the language probe below runs them here too. Where
    // Tesseract's notes go is one setting of the whole process: it is set once, before the
    // first engine, never while another engine reads it.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", "/dev/null");
        return true;
    }();
    (void)quiet;
    if (dataFolder().empty()) throw std::runtime_error("Tesseract's English data is not installed (tesseract-ocr-eng)");
    for (const auto& language : languages()) {
        engine_->languages += (engine_->languages.empty() ? "" : "+") + language;
    }
    engine_->level = level;
    engine_->running();
}

TextRecognizer::~TextRecognizer() = default;

void TextRecognizer::setLevel(Level level) { engine_->level = level; }

int TextRecognizer::readerId() const noexcept { return engine_->readerId; }

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture) { return recognize(picture, {}); }

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture,
                                                            const std::function<bool()>& stopped) {
    return recognize(picture, stopped, Threshold::Global);
}

std::vector<TextRecognizer::Line> TextRecognizer::recognize(const Picture& picture,
                                                            const std::function<bool()>& stopped, Threshold threshold,
                                                            std::chrono::milliseconds bound) {
    if (!usable(picture)) return {};
    return engine_->read(picture, threshold, bound, stopped, nullptr);
}

std::vector<TextRecognizer::Line> TextRecognizer::recognize(Picture&& picture, const std::function<bool()>& stopped,
                                                            std::chrono::milliseconds bound) {
    if (!usable(picture)) return {};
    return engine_->read(picture, Threshold::Global, bound, stopped, &picture);
}

} // namespace pebblenook::platform
