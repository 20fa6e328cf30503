#pragma once

#include <sqlite3.h>

#include <string_view>
#include <vector>

namespace pebblenook {

// A phrase that ends in a prefix no prefix index covers, matched as the phrase
// without that prefix whose next token begins with it. fts5 would merge the list of
// every term the prefix begins, on every statement that names it; this reads only
// the text of the rows the shorter phrase matches.
class FollowedPhrase {
public:
    struct Instance {
        int column = 0;
        int offset = 0;
    };

    // The instances of the current row's first phrase whose next token in their
    // column begins with `prefix` (lower-case, as the tokenizer gives its tokens).
    // Gives fts5's result code.
    static int instances(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view prefix,
                         std::vector<Instance>& followed);
};

} // namespace pebblenook
