/*
 * Fuzzes the whole search path with generated queries. QueryGenerator, seeded with a fixed number,
 * builds text from full-text syntax, filter words, random letters, random code points and invalid
 * bytes. Each query is parsed against two drives, three people and a vocabulary that is present on
 * alternate rounds. The result becomes filter SQL and a full-text expression for both values of
 * requireAll, and each pair is run against the fts index. Any exception fails the test, and the
 * run must match at least one row.
 */
#include "PebblenookCore/Search/QueryParser.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

using namespace pebblenook;

namespace {

// Encodes a code point as 1 to 4 UTF-8 bytes chosen by range; for example, U+00E9 becomes 0xC3
// 0xA9. Surrogates are not checked here, because character() never returns one.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Typed queries as a fuzzer would type them: full-text syntax, filter words,
// quotes of every kind, stray bytes and characters from every plane.
class QueryGenerator {
public:
    explicit QueryGenerator(std::uint32_t seed) : random_(seed) {}

    // Builds 0 to 8 tokens, each followed by a gap of nothing, a tab, an ideographic space or a
    // space. Gaps 3 to 5 all give a space, so a space is the most likely gap, and gap 0 glues two
    // tokens together.
    std::string next() {
        std::string query;
        const int tokens = pick(0, 8);
        for (int i = 0; i < tokens; ++i) {
            query += token();
            const int gap = pick(0, 5);
            query += gap == 0 ? "" : gap == 1 ? "\t" : gap == 2 ? "\u3000" : " ";
        }
        return query;
    }

private:
    // A new distribution on each call draws from the one shared engine, so the sequence depends
    // only on the seed.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string token() {
        static const std::array<const char*, 56> syntax = {
            "\"", "\"", "\u201C", "\u201D", "\u201E", "\u00AB", "\u00BB", "*", "-", "(", ")", "^", "+", ":",
            "NEAR", "NEAR(", "AND", "OR", "NOT", "near/3", "name:", "path:", "content:", "tags:", "{name path}:",
            "-name:", "in:", "folder:", "ext:", ".", "..", ",", ";", "4k", "60p", "iso:800", "35mm", "prores",
            "slog3", "2024", "1989", "large", "photos", "mp4", "samsung", "t7", "anna", "berg", "fx3", "a7s",
            "iii", "mounted", "\\", "%", "_", "'"};
        // Cases 0 and 1 both return a syntax entry, which doubles its weight. The other cases give
        // lowercase words, encoded code points, invalid bytes, or one control character or space
        // from 0 to 0x20.
        switch (pick(0, 5)) {
        case 0:
        case 1:
            return syntax[std::size_t(pick(0, int(syntax.size()) - 1))];
        case 2: {
            std::string word;
            for (int i = pick(1, 8); i > 0; --i) word += char(pick('a', 'z'));
            return word;
        }
        case 3: {
            std::string text;
            for (int i = pick(1, 6); i > 0; --i) text += utf8(character());
            return text;
        }
        case 4: {
            // Bytes that are not UTF-8 at all.
            std::string bytes;
            for (int i = pick(1, 4); i > 0; --i) bytes += char(pick(0x80, 0xFF));
            return bytes;
        }
        default:
            return std::string(1, char(pick(0, 0x20)));
        }
    }

    char32_t character() {
        switch (pick(0, 4)) {
        case 0: return char32_t(pick(0x20, 0x7E));
        case 1: return char32_t(pick(0xA0, 0x2FF));
        case 2: {
            // Values from 0xD800 to 0xDFFF are surrogates, which cannot be encoded on their own,
            // so they are replaced with U+FFFD.
            const auto c = char32_t(pick(0x300, 0xFFFD));
            return c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c;
        }
        case 3: return char32_t(pick(0x1F300, 0x1FAFF));
        default: return char32_t(pick(0x10000, 0x10FFFF));
        }
    }

    std::mt19937 random_;
};

class SearchFuzz : public test::CatalogFixture {};

TEST_F(SearchFuzz, EveryParsedQueryMakesAnExpressionTheIndexAccepts) {
    // Each path is added to both drives, so drive filters have rows to narrow down.
    const auto samsung = addDrive("Samsung T7", true);
    const auto work = addDrive("Work");
    for (const char* path : {"Photos/beach 2024.jpg", "Clips/trip_4K.mov", "Docs/report.final.pdf", "NEAR AND OR.txt",
                             "Ünïcödé/straße.png", "name:colon.txt", "emoji/\U0001F600.heic"}) {
        addFile(samsung, path);
        addFile(work, path);
    }
    std::vector<Drive> drives(2);
    drives[0].id = samsung;
    drives[0].name = "Samsung T7";
    drives[1].id = work;
    drives[1].name = "Work";
    const std::vector<NamedPerson> people = {{1, "Anna Berg"}, {2, "Anna Lind"}, {3, "Ben"}};
    const MediaVocabulary media({"Sony", "Canon"}, {"ILCE-7SM3", "FX3", "EOS R5 C"});

    // The expression is bound to MATCH ? first and the filter arguments after it, which follows
    // the order of the placeholders once filters.sql is appended.
    const std::string statement =
        "SELECT f.id, bm25(fts, 10.0, 2.0, 1.0, 1.0) AS score FROM fts JOIN files f ON f.id = fts.rowid "
        "JOIN drives d ON d.id = f.drive_id WHERE fts MATCH ?";
    // A fixed seed means that a failing query comes back on every run.
    QueryGenerator generator(20'261'214);
    int matched = 0;
    for (int i = 0; i < 10'000; ++i) {
        const auto text = generator.next();
        const auto query = QueryParser::parse(text, drives, i % 2 ? &media : nullptr, people);
        const bool hasText = !query.terms.empty() || !query.phrases.empty();
        const auto filters = Searcher::filterSQL(query.filters);
        for (bool requireAll : {false, true}) {
            const auto expression = Searcher::ftsExpression(query.terms, query.phrases, requireAll);
            // ftsExpression must be empty exactly when the parse left no terms and no phrases;
            // such queries are not run.
            ASSERT_EQ(expression.empty(), !hasText) << ::testing::PrintToString(text);
            if (!hasText) continue;
            std::vector<DatabaseValue> arguments{DatabaseValue(expression)};
            arguments.insert(arguments.end(), filters.arguments.begin(), filters.arguments.end());
            // An error from the read becomes a test failure that prints both the typed text and
            // the expression it produced.
            try {
                catalog->pool().read([&](Connection& db) {
                    db.forEach(statement + filters.sql + " ORDER BY score LIMIT 200", arguments,
                               [&](const Row&) { ++matched; });
                });
            } catch (const std::exception& error) {
                FAIL() << error.what() << "\nquery: " << ::testing::PrintToString(text)
                       << "\nexpression: " << ::testing::PrintToString(expression);
            }
        }
    }
    // The generator is meant to hit rows too, not only to be accepted.
    EXPECT_GT(matched, 0);
}

} // namespace
