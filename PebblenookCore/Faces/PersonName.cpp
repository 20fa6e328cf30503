#include "PebblenookCore/Faces/PersonName.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"

namespace pebblenook {

using platform::UnicodeText;

std::string PersonName::trimmed(std::string_view name) {
    const auto text = UnicodeText::decode(name);
    std::u32string_view view(text);
    while (!view.empty() && UnicodeText::isWhitespace(view.front())) view.remove_prefix(1);
    while (!view.empty() && UnicodeText::isWhitespace(view.back())) view.remove_suffix(1);
    return UnicodeText::encode(view);
}

std::string PersonName::matchKey(std::string_view name) {
    // Folding can undo a composition, so compose again after it.
    return composedNFC(UnicodeText::caseFolded(composedNFC(name)));
}

} // namespace pebblenook
