#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pebblenook::fuzz {

// The fuzzer's bytes as text.
inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run (a finding) when `text` is not valid UTF-8.
void expectUTF8(std::string_view text);
// Stops the run when the condition does not hold.
void expect(bool condition);

} // namespace pebblenook::fuzz
