#pragma once

#include <string>
#include <string_view>

namespace pebblenook {

// A person's name as the user typed it, and the form two names are compared in:
// non-empty names are unique without regard to case.
class PersonName {
public:
    // Without leading and trailing white space of any kind, line breaks included.
    static std::string trimmed(std::string_view name);
    // Composed and case-folded, so that "Élodie", "ÉLODIE" and a decomposed "élodie" meet.
    static std::string matchKey(std::string_view name);

    PersonName() = delete;
};

} // namespace pebblenook
