#pragma once

#include "PebblenookCore/Catalog/ExtensionSet.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// The coarse kind of a file, decided from its lower-cased extension.
class FileKind {
public:
    enum Value : std::uint8_t { image, video, audio, doc, other };

    constexpr FileKind(Value value = other) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<FileKind, 5> allCases;

    // The kind of an extension given without its dot, in any case.
    static FileKind of(std::string_view ext);
    // None unless the text is one of the five lower-case words.
    static std::optional<FileKind> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    static const ExtensionSet& imageExts();
    static const ExtensionSet& videoExts();
    static const ExtensionSet& audioExts();
    static const ExtensionSet& docExts();
    // Text-like documents that get no preview picture.
    static const ExtensionSet& noPreviewExts();
    // Pictures whose text the text-recognition pass reads.
    static const ExtensionSet& ocrImageExts();
    // Documents whose text is read directly.
    static const ExtensionSet& nativeTextExts();

private:
    Value value_;
};

// ASCII lower case, the form extensions are stored and compared in.
std::string lowercasedExtension(std::string_view ext);

} // namespace pebblenook
