/*
 * Table tests for the SQL text that Searcher builds without touching a database. They cover the
 * FTS match expression built from terms and phrases, the identifier check that makes a query want
 * exact matches, the WHERE fragment for a SearchFilters value, and the condition for each media
 * fact. Each fragment is checked both as text and through its bound arguments, which values()
 * flattens into integers, doubles and strings for comparison with literals. Every condition in a
 * fragment begins with " AND ", and default filters yield an empty fragment.
 */
#include "PebblenookCore/Search/QueryParser.hpp"
#include "PebblenookCore/Search/Searcher.hpp"

#include <gtest/gtest.h>

#include <variant>

using namespace pebblenook;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;
using What = MediaWord::What;
using Value = std::variant<std::int64_t, double, std::string>;

// The arguments as plain values, to compare with expectations.
std::vector<Value> values(const SQLCondition& condition) {
    // Visits each argument's storage variant: integers and doubles are copied as they are, strings
    // and string views become owned strings, and any other alternative records a test failure
    // instead of a value.
    std::vector<Value> out;
    for (const auto& argument : condition.arguments) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) out.emplace_back(v);
                else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) out.emplace_back(std::string(v));
                else ADD_FAILURE() << "unexpected argument type";
            },
            argument.storage());
    }
    return out;
}

TEST(SearcherFtsExpression, Table) {
    // Terms become quoted prefix matches ("x"*) joined by AND or OR depending on requireAll.
    // Phrases are quoted exactly and always ANDed. With OR terms and at least one phrase, the OR
    // group is parenthesised, even when it holds a single term.
    struct Case {
        Strings terms;
        Strings phrases;
        bool requireAll;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, false, ""},
        {{}, {}, true, ""},
        {{"beach"}, {}, false, "\"beach\"*"},
        {{"red", "car"}, {}, true, "\"red\"* AND \"car\"*"},
        {{"red", "car"}, {}, false, "\"red\"* OR \"car\"*"},
        {{"red", "car"}, {"old town"}, false, "(\"red\"* OR \"car\"*) AND \"old town\""},
        {{"red", "car"}, {"old town"}, true, "\"red\"* AND \"car\"* AND \"old town\""},
        {{"the", "of"}, {}, true, "\"the\"* AND \"of\"*"},
        {{"the"}, {}, false, "\"the\"*"},
        {{"the", "beach"}, {}, false, "\"beach\"*"},
        {{"\"\""}, {}, false, ""},
        {{"\"\"", "sun"}, {}, false, "\"sun\"*"},
        {{}, {"old town"}, false, "\"old town\""},
        {{}, {"\"", "b"}, false, "\"\" AND \"b\""},
        {{"a\"b"}, {"NEAR(x y)"}, false, "(\"ab\"*) AND \"NEAR(x y)\""},
        {{"name:x", "a\0b"s}, {}, true, "\"name:x\"* AND \"ab\"*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Searcher::ftsExpression(c.terms, c.phrases, c.requireAll), c.expected)
            << ::testing::PrintToString(c.terms) << ::testing::PrintToString(c.phrases);
    }
}

TEST(SearcherIdentifier, Table) {
    // Fixes which tokens count as identifiers. Digits mixed with letters or joined by -, ., /, @
    // or a backslash qualify, and so do non-ASCII digits. A plain word, mk2, the bare number 12, a
    // leading or trailing dot and a doubled dot do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"img_0042", true}, {"2023-06-01", true}, {"report.pdf", true}, {"a/b", true},  {"me@home", true},
        {"c:\\x", true},    {"dsc01234", true},   {"a1b2c3", true},     {"٣٤٥", true},  {"report", false},
        {"mk2", false},     {".env", false},      {"end.", false},      {"a..b", false}, {"", false},
        {"12", false},      {"v1.2", true},
    };
    for (const auto& [term, expected] : cases) EXPECT_EQ(Searcher::isIdentifier(term), expected) << term;
}

TEST(SearcherIdentifier, ExactMatches) {
    // Parses with empty options and no media vocabulary, so only the typed text decides the
    // result.
    const auto parsed = [](std::string_view text) { return QueryParser::parse(text, {}, nullptr, {}); };
    // An identifier or a quoted phrase asks for exact matches; plain words and an empty query do
    // not.
    EXPECT_TRUE(Searcher::wantsExactMatches(parsed("dsc01234")));
    EXPECT_TRUE(Searcher::wantsExactMatches(parsed("\"sunset beach\"")));
    EXPECT_FALSE(Searcher::wantsExactMatches(parsed("sunset beach")));
    EXPECT_FALSE(Searcher::wantsExactMatches(parsed("")));
}

TEST(SearcherFilterSQL, DefaultFiltersGiveNothing) {
    const auto sql = Searcher::filterSQL(SearchFilters());
    EXPECT_EQ(sql.sql, "");
    EXPECT_TRUE(sql.arguments.empty());
}

TEST(SearcherFilterSQL, ConditionsInOrder) {
    SearchFilters f;
    // impossible emits " AND 0" ahead of every other condition, so the query matches nothing
    // whatever else is set.
    f.impossible = true;
    f.mountedOnly = true;
    auto sql = Searcher::filterSQL(f);
    EXPECT_EQ(sql.sql, " AND 0 AND d.is_mounted = 1");
    EXPECT_TRUE(sql.arguments.empty());

    f = SearchFilters();
    // Drive ids are bound in set order, 1 then 3, whatever order they were assigned in.
    f.driveIds = {3, 1};
    f.kinds = {FileKind::video, FileKind::image};
    f.exts = {"mov"};
    // The folder is lowered and wrapped in % for a substring match anywhere in the path, giving
    // "%photos%".
    f.folderPrefix = "Photos";
    f.minSize = 10;
    f.maxSize = 20;
    f.modifiedAfter = dateFromSeconds(100);
    // Dates are bound as seconds. The lower bound is inclusive (>=) and the upper exclusive (<).
    f.modifiedBefore = dateFromSeconds(200.5);
    f.media = {What::hdr(), What::cameraNamed("FX3")};
    // A typed media word becomes an OR: either the file has the fact (60 fps as the half-open
    // window 59.5 to 60.5) or its lowered name contains the typed text.
    f.mediaWords = {MediaWord(What::rate(60), "60p")};
    // Each person gets a subquery accepting face states 1 and 2; two people give two ANDed
    // subqueries, so the file must show both.
    f.personIds = {9};
    // hasText false turns into NOT IN the text table, while true becomes IN.
    f.hasText = false;
    sql = Searcher::filterSQL(f);
    EXPECT_EQ(sql.sql,
              " AND f.drive_id IN (?,?) AND f.kind IN (?,?) AND f.ext IN (?) AND lower(f.path) LIKE ? ESCAPE '\\'"
              " AND f.size >= ? AND f.size <= ? AND f.modified >= ? AND f.modified < ?"
              " AND (f.id IN (SELECT file_id FROM media_info WHERE hdr IS NOT NULL))"
              " AND (f.id IN (SELECT file_id FROM media_info WHERE coalesce(model, make) = ?))"
              " AND ((f.id IN (SELECT file_id FROM media_info WHERE fps >= ? AND fps < ?)) OR lower(f.name) LIKE ?"
              " ESCAPE '\\')"
              " AND f.id IN (SELECT file_id FROM faces WHERE person_id = ? AND state IN (1, 2))"
              " AND f.id NOT IN (SELECT file_id FROM text)");
    EXPECT_EQ(values(sql), (std::vector<Value>{std::int64_t(1), std::int64_t(3), "image", "video", "mov", "%photos%",
                                               std::int64_t(10), std::int64_t(20), 100.0, 200.5, "FX3", 59.5, 60.5,
                                               "%60p%", std::int64_t(9)}));
}

TEST(SearcherFilterSQL, SmallCases) {
    struct Case {
        std::string name;
        SearchFilters filters;
        std::string sql;
        std::vector<Value> arguments;
    };
    // Builds default filters and applies one change, so each case differs from the default in a
    // single field.
    const auto with = [](auto set) {
        SearchFilters f;
        set(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"empty folder", with([](auto& f) { f.folderPrefix = ""; }), "", {}},
        {"has text", with([](auto& f) { f.hasText = true; }), " AND f.id IN (SELECT file_id FROM text)", {}},
        {"two people", with([](auto& f) { f.personIds = {1, 2}; }),
         " AND f.id IN (SELECT file_id FROM faces WHERE person_id = ? AND state IN (1, 2))"
         " AND f.id IN (SELECT file_id FROM faces WHERE person_id = ? AND state IN (1, 2))",
         {std::int64_t(1), std::int64_t(2)}},
        {"typed percent", with([](auto& f) { f.mediaWords = {MediaWord(What::hdr(), "h%l%g")}; }),
         " AND ((f.id IN (SELECT file_id FROM media_info WHERE hdr IS NOT NULL)) OR lower(f.name) LIKE ? ESCAPE '\\')",
         {"%hlg%"}},
        {"typed underscore", with([](auto& f) { f.mediaWords = {MediaWord(What::hdr(), "h_g")}; }),
         " AND ((f.id IN (SELECT file_id FROM media_info WHERE hdr IS NOT NULL)) OR lower(f.name) LIKE ? ESCAPE '\\')",
         {"%h\\_g%"}},
        {"folder wildcards", with([](auto& f) { f.folderPrefix = "A_1%\\"; }), " AND lower(f.path) LIKE ? ESCAPE '\\'",
         {"%a\\_1\\%\\\\%"}},
        {"no extension", with([](auto& f) { f.exts = {""}; }), " AND f.ext IN (?)", {""}},
    };
    for (const auto& c : cases) {
        const auto sql = Searcher::filterSQL(c.filters);
        EXPECT_EQ(sql.sql, c.sql) << c.name;
        EXPECT_EQ(values(sql), c.arguments) << c.name;
    }
}

TEST(SearcherFilterSQL, TwoYearsAreAlternatives) {
    SearchFilters f;
    // Two years become an OR of half-open ranges. The test checks only their shape and that they
    // touch, not the exact instants.
    f.years = {2023, 2024};
    const auto sql = Searcher::filterSQL(f);
    EXPECT_EQ(sql.sql, " AND ((f.modified >= ? AND f.modified < ?) OR (f.modified >= ? AND f.modified < ?))");
    const auto args = values(sql);
    ASSERT_EQ(args.size(), 4u);
    for (const auto& arg : args) EXPECT_TRUE(std::holds_alternative<double>(arg));
    // The end of the first year equals the start of the second, so no moment falls into both
    // ranges or into neither.
    EXPECT_EQ(args[1], args[2]);
    EXPECT_LT(std::get<double>(args[0]), std::get<double>(args[1]));
    EXPECT_LT(std::get<double>(args[2]), std::get<double>(args[3]));
}

TEST(SearcherMediaSQL, ConditionTexts) {
    // Prefix of the normalisation applied to make and model: lowered, with '-' and '_' each
    // replaced by a space.
    const std::string n = "replace(replace(lower(coalesce(";
    struct Case {
        What what;
        std::string sql;
        std::vector<Value> arguments;
    };
    const std::vector<Case> cases = {
        {What::camera("x_t%4"),
         "f.id IN (SELECT file_id FROM media_info WHERE " + n + "model, '')), '-', ' '), '_', ' ') LIKE ? OR " + n +
             "make, '')), '-', ' '), '_', ' ') LIKE ?)",
         {"%x t4%", "%x t4%"}},
        {What::resolution("4K"),
         "(max(coalesce(f.width, 0), coalesce(f.height, 0)) >= ? AND max(coalesce(f.width, 0), coalesce(f.height, 0)) < ?)",
         {std::int64_t(3800), std::int64_t(5000)}},
        {What::resolution("9K"), "0", {}},
        {What::rate(24), "f.id IN (SELECT file_id FROM media_info WHERE fps >= ? AND fps < ?)", {23.5, 24.5}},
        {What::codec("H.264"),
         "f.id IN (SELECT file_id FROM media_info WHERE codec = ? AND (profile IS NULL OR profile NOT LIKE 'XAVC%'))",
         {"H.264"}},
        {What::log(std::nullopt), "f.id IN (SELECT file_id FROM media_info WHERE log IS NOT NULL)", {}},
        {What::log("S-Log3"), "f.id IN (SELECT file_id FROM media_info WHERE log = ?)", {"S-Log3"}},
        {What::bits(10), "f.id IN (SELECT file_id FROM media_info WHERE bit_depth = ?)", {std::int64_t(10)}},
        {What::iso(800), "f.id IN (SELECT file_id FROM media_info WHERE iso = ?)", {std::int64_t(800)}},
        {What::focal(35), "f.id IN (SELECT file_id FROM media_info WHERE focal_mm >= ? AND focal_mm < ?)", {34.5, 35.5}},
    };
    for (const auto& c : cases) {
        const auto sql = Searcher::mediaSQL(c.what);
        EXPECT_EQ(sql.sql, c.sql) << sql.sql;
        EXPECT_EQ(values(sql), c.arguments) << sql.sql;
    }
}

} // namespace
