// A web page in, its visible text out: valid UTF-8 within the budget.
#include "FuzzChecks.hpp"

#include "PebblenookCore/Work/HtmlText.hpp"

using namespace pebblenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t budget = 4096;
    const auto text = HtmlText::plain(fuzz::bytes(data, size), budget);
    fuzz::expectUTF8(text);
    fuzz::expect(text.size() <= budget);
    return 0;
}
