#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace pebblenook {

// Text that document readers gather up to a budget of bytes: what would pass the
// budget is dropped, however long the piece it comes in.
class BoundedText {
public:
    explicit BoundedText(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    bool full() const { return text_.size() >= maxBytes_; }
    std::string_view view() const { return text_; }

    void append(std::string_view piece) { text_.append(piece.substr(0, room())); }
    void append(std::size_t count, char c) { text_.append(std::min(count, room()), c); }
    void popBack() { text_.pop_back(); }

    // Valid UTF-8: a character the budget cut in two is left out and any other byte
    // that is not UTF-8 becomes U+FFFD, so one bad byte never spoils the rest.
    std::string take();

private:
    std::size_t room() const { return full() ? 0 : maxBytes_ - text_.size(); }

    std::size_t maxBytes_;
    std::string text_;
};

} // namespace pebblenook
