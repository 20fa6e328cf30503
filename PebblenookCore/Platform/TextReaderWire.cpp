#include "PebblenookCore/Platform/TextReaderWire.hpp"

#include <cstring>
#include <type_traits>

namespace pebblenook::platform {

namespace {

class Writer {
public:
    template <typename T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put(std::string_view text) {
        put(std::uint32_t(text.size()));
        out_.append(text);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads what a Writer wrote; any read past the end leaves it failed.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <typename T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (in_.size() < sizeof value) {
            failed_ = true;
            return value;
        }
        std::memcpy(&value, in_.data(), sizeof value);
        in_.remove_prefix(sizeof value);
        return value;
    }
    std::string text() {
        const auto size = get<std::uint32_t>();
        if (failed_ || in_.size() < size) {
            failed_ = true;
            return {};
        }
        std::string value(in_.substr(0, size));
        in_.remove_prefix(size);
        return value;
    }
    // Whether everything was read, and no more.
    bool whole() const { return !failed_ && in_.empty(); }
    // Whether `count` more items of at least `each` bytes can follow.
    bool holds(std::uint32_t count, std::size_t each) {
        if (std::size_t(count) * each > in_.size()) failed_ = true;
        return !failed_;
    }

private:
    std::string_view in_;
    bool failed_ = false;
};

} // namespace

std::string TextReaderWire::encode(const Request& request) {
    Writer out;
    out.put(readTag);
    out.put(std::uint8_t(request.level));
    out.put(std::uint8_t(request.threshold));
    out.put(request.boundMilliseconds);
    out.put(request.width);
    out.put(request.height);
    return out.take();
}

std::optional<TextReaderWire::Request> TextReaderWire::decodeRequest(std::string_view bytes) {
    Reader in(bytes);
    Request request;
    const auto tag = in.get<char>();
    const auto level = in.get<std::uint8_t>();
    const auto threshold = in.get<std::uint8_t>();
    request.boundMilliseconds = in.get<std::uint32_t>();
    request.width = in.get<std::uint32_t>();
    request.height = in.get<std::uint32_t>();
    if (!in.whole() || tag != readTag || level > 1 || threshold > 1) return std::nullopt;
    request.level = TextRecognizer::Level(level);
    request.threshold = TextRecognizer::Threshold(threshold);
    return request;
}

std::string TextReaderWire::encode(const Answer& answer) {
    Writer out;
    out.put(std::uint8_t(answer.ending));
    out.put(answer.marks);
    out.put(std::uint32_t(answer.lines.size()));
    for (const auto& line : answer.lines) {
        out.put(std::string_view(line.text));
        out.put(line.confidence);
        for (const int value : {line.left, line.top, line.width, line.height}) out.put(std::int32_t(value));
        out.put(std::uint32_t(line.words.size()));
        for (const auto& word : line.words) {
            out.put(std::string_view(word.text));
            out.put(word.confidence);
        }
    }
    return out.take();
}

std::optional<TextReaderWire::Answer> TextReaderWire::decodeAnswer(std::string_view bytes) {
    Reader in(bytes);
    Answer answer;
    const auto ending = in.get<std::uint8_t>();
    answer.marks = in.get<std::uint32_t>();
    const auto lines = in.get<std::uint32_t>();
    if (ending > std::uint8_t(Ending::tooDense) || !in.holds(lines, 4 + 4 + 16 + 4)) return std::nullopt;
    answer.ending = Ending(ending);
    answer.lines.reserve(lines);
    for (std::uint32_t i = 0; i < lines; ++i) {
        TextRecognizer::Line line;
        line.text = in.text();
        line.confidence = in.get<float>();
        line.left = in.get<std::int32_t>();
        line.top = in.get<std::int32_t>();
        line.width = in.get<std::int32_t>();
        line.height = in.get<std::int32_t>();
        const auto words = in.get<std::uint32_t>();
        if (!in.holds(words, 4 + 4)) return std::nullopt;
        line.words.reserve(words);
        for (std::uint32_t w = 0; w < words; ++w) {
            TextRecognizer::Word word;
            word.text = in.text();
            word.confidence = in.get<float>();
            line.words.push_back(std::move(word));
        }
        answer.lines.push_back(std::move(line));
    }
    if (!in.whole()) return std::nullopt;
    return answer;
}

std::string TextReaderWire::encode(const Hello& hello) {
    Writer out;
    out.put(std::string_view(hello.problem));
    return out.take();
}

std::optional<TextReaderWire::Hello> TextReaderWire::decodeHello(std::string_view bytes) {
    Reader in(bytes);
    Hello hello{in.text()};
    if (!in.whole()) return std::nullopt;
    return hello;
}

std::string TextReaderWire::frame(std::string_view payload) {
    Writer out;
    out.put(std::uint32_t(payload.size()));
    std::string framed = out.take();
    framed.append(payload);
    return framed;
}

} // namespace pebblenook::platform
