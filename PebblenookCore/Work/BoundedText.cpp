#include "PebblenookCore/Work/BoundedText.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"

namespace pebblenook {

std::string BoundedText::take() {
    if (full()) {
        // A lead byte in the last three whose sequence needs more than is left.
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, text_.size()); ++back) {
            const auto byte = static_cast<unsigned char>(text_[text_.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;
            const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (needed > back) text_.resize(text_.size() - back);
            break;
        }
    }
    return validUTF8(text_);
}

} // namespace pebblenook
