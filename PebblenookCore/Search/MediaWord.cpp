/*
 * Builds each kind of MediaWord::What from its case and payload, reads a payload back with a
 * neutral value when the case carries another type, and hashes a What from its case position and
 * payload and a MediaWord from its What and typed text.
 */
#include "PebblenookCore/Search/MediaWord.hpp"

#include "PebblenookCore/Catalog/HashCombine.hpp"

namespace pebblenook {

using What = MediaWord::What;

What What::camera(std::string text) { return What(Case::camera, std::move(text)); }
What What::cameraNamed(std::string name) { return What(Case::cameraNamed, std::move(name)); }
What What::resolution(std::string label) { return What(Case::resolution, std::move(label)); }
What What::rate(std::int64_t framesPerSecond) { return What(Case::rate, framesPerSecond); }
What What::codec(std::string name) { return What(Case::codec, std::move(name)); }
// Without a curve the payload stays monostate, so a log with a named curve and a log without one
// compare unequal through the defaulted operator==.
What What::log(std::optional<std::string> curve) {
    return curve ? What(Case::log, std::move(*curve)) : What(Case::log, std::monostate());
}
What What::hdr() { return What(Case::hdr, std::monostate()); }
What What::bits(std::int64_t depth) { return What(Case::bits, depth); }
What What::iso(std::int64_t value) { return What(Case::iso, value); }
What What::focal(double millimetres) { return What(Case::focal, millimetres); }

// The static empty string lets a reference be returned even for cases with no text, such as rate
// or hdr.
const std::string& What::text() const noexcept {
    static const std::string none;
    const auto* text = std::get_if<std::string>(&payload_);
    return text ? *text : none;
}

// A case with another payload type, such as focal, reads as 0 here and not as its number
// converted.
std::int64_t What::integer() const noexcept {
    const auto* value = std::get_if<std::int64_t>(&payload_);
    return value ? *value : 0;
}

double What::number() const noexcept {
    const auto* value = std::get_if<double>(&payload_);
    return value ? *value : 0;
}

} // namespace pebblenook

std::size_t std::hash<pebblenook::MediaWord::What>::operator()(const pebblenook::MediaWord::What& what) const noexcept {
    pebblenook::HashCombine hash;
    hash.add(static_cast<int>(what.type()));
    // Cases with a monostate payload (hdr, a log without a curve) add only their case number. Two
    // such values of the same case are equal and hash alike.
    std::visit(
        [&](const auto& payload) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) hash.add(payload);
        },
        what.payload());
    return hash.value();
}

std::size_t std::hash<pebblenook::MediaWord>::operator()(const pebblenook::MediaWord& word) const noexcept {
    // The typed text is hashed too, so the same condition typed two ways gives two distinct
    // MediaWords.
    return pebblenook::HashCombine().add(word.what).add(word.typed).value();
}
