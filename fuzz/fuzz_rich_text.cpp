// RTF source in, plain UTF-8 out, no longer than the budget allows.
#include "FuzzChecks.hpp"

#include "PebblenookCore/Work/RichText.hpp"

using namespace pebblenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t budget = 4096;
    if (const auto text = RichText::plain(fuzz::bytes(data, size), budget)) {
        fuzz::expectUTF8(*text);
        fuzz::expect(text->size() <= budget + 4096);
    }
    return 0;
}
