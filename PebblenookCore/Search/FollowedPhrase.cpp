#include "PebblenookCore/Search/FollowedPhrase.hpp"

#include <algorithm>

namespace pebblenook {

namespace {

// Tokens of one column, read up to the last position asked about.
struct ColumnWalk {
    std::string_view prefix;
    // The positions just past each instance in the column, rising.
    const std::vector<int>* wanted = nullptr;
    std::vector<char> begins;
    std::size_t next = 0;
    int position = -1;
};

int onToken(void* context, int flags, const char* token, int size, int, int) {
    auto& walk = *static_cast<ColumnWalk*>(context);
    // Tokens at one place share its position, and any of them may begin with the prefix.
    if (!(flags & FTS5_TOKEN_COLOCATED)) ++walk.position;
    const auto& wanted = *walk.wanted;
    while (walk.next < wanted.size() && wanted[walk.next] < walk.position) ++walk.next;
    if (walk.next == wanted.size()) return SQLITE_DONE;
    if (wanted[walk.next] == walk.position && std::string_view(token, std::size_t(std::max(size, 0))).starts_with(walk.prefix)) {
        walk.begins[walk.next] = 1;
    }
    return SQLITE_OK;
}

} // namespace

int FollowedPhrase::instances(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view prefix,
                              std::vector<Instance>& followed) {
    followed.clear();
    const int length = api->xPhraseSize(fts, 0);
    std::vector<Instance> all;
    Fts5PhraseIter iterator;
    int column = 0, offset = 0;
    int rc = api->xPhraseFirst(fts, 0, &iterator, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &iterator, &column, &offset)) all.push_back({column, offset});
    // The iterator gives a column's instances together, in rising order.
    std::vector<int> wanted;
    for (std::size_t first = 0; rc == SQLITE_OK && first < all.size();) {
        std::size_t end = first;
        wanted.clear();
        for (; end < all.size() && all[end].column == all[first].column; ++end) wanted.push_back(all[end].offset + length);
        const char* text = nullptr;
        int size = 0;
        rc = api->xColumnText(fts, all[first].column, &text, &size);
        if (rc != SQLITE_OK) break;
        ColumnWalk walk{prefix, &wanted, std::vector<char>(wanted.size(), 0)};
        rc = api->xTokenize(fts, text, size, &walk, onToken);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        for (std::size_t i = first; i < end; ++i) {
            if (walk.begins[i - first]) followed.push_back(all[i]);
        }
        first = end;
    }
    return rc;
}

} // namespace pebblenook
