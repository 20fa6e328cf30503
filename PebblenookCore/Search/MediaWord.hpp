#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace pebblenook {

// A camera or format word of a query together with the condition it stands for.
struct MediaWord {
    // What the file must have for the word to hold.
    class What {
    public:
        // In declaration order; the position feeds the hash.
        enum class Case : std::uint8_t { camera, cameraNamed, resolution, rate, codec, log, hdr, bits, iso, focal };
        // Text for camera, cameraNamed, resolution, codec and a named log curve;
        // an integer for rate, bits and iso; millimetres for focal; none otherwise.
        using Payload = std::variant<std::monostate, std::string, std::int64_t, double>;

        // A make or model that contains the text, compared loosely.
        static What camera(std::string text);
        // Exactly this model, or this make when no model is known.
        static What cameraNamed(std::string name);
        // A longer picture side within the label's band ("4K", "1080p", "SD").
        static What resolution(std::string label);
        static What rate(std::int64_t framesPerSecond);
        static What codec(std::string name);
        // This log curve, or any when none is named.
        static What log(std::optional<std::string> curve);
        static What hdr();
        static What bits(std::int64_t depth);
        static What iso(std::int64_t value);
        static What focal(double millimetres);

        Case type() const noexcept { return case_; }
        const Payload& payload() const noexcept { return payload_; }
        // The text payload, '' when there is none.
        const std::string& text() const noexcept;
        // The integer payload, 0 when there is none.
        std::int64_t integer() const noexcept;
        // The number payload (focal), 0 when there is none.
        double number() const noexcept;

        bool operator==(const What&) const = default;

    private:
        What(Case c, Payload payload) : case_(c), payload_(std::move(payload)) {}

        Case case_;
        Payload payload_;
    };

    What what;
    // The word or words as the user typed them, lower-cased.
    std::string typed;

    MediaWord(What what, std::string typed) : what(std::move(what)), typed(std::move(typed)) {}

    bool operator==(const MediaWord&) const = default;
};

} // namespace pebblenook

template <>
struct std::hash<pebblenook::MediaWord::What> {
    std::size_t operator()(const pebblenook::MediaWord::What& what) const noexcept;
};

template <>
struct std::hash<pebblenook::MediaWord> {
    std::size_t operator()(const pebblenook::MediaWord& word) const noexcept;
};
