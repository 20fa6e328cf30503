/*
 * Fuzzer checks: a false condition traps, and text passes only when validUTF8 returns it
 * unchanged.
 */
#include "FuzzChecks.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"

namespace pebblenook::fuzz {

void expect(bool condition) {
    if (!condition) __builtin_trap();
}

void expectUTF8(std::string_view text) { expect(validUTF8(text) == text); }

} // namespace pebblenook::fuzz
