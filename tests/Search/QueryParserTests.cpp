/*
 * Table-driven tests for QueryParser::parse, each running through a local wrapper that defaults
 * the drive, vocabulary and people arguments. Every case compares the parsed terms, quoted phrases
 * and SearchFilters against the expected values, and some also check that raw holds the input
 * unchanged. Groups of cases cover plain text and quoting, filter words, drive names, people,
 * camera and format words, and ill-formed bytes. Later groups pass drives, a MediaVocabulary or
 * named people so that words can be taken out of the terms and turned into filters.
 */
#include "PebblenookCore/Search/QueryParser.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;
using What = MediaWord::What;

// Sets only id and name, so every other Drive field keeps its default; the parser cases need
// nothing more.
Drive drive(std::int64_t id, std::string name) {
    Drive d;
    d.id = id;
    d.name = std::move(name);
    return d;
}

// With no drives, a null vocabulary and no people, only the built-in filter words can turn text
// into filters, so each test passes just the context it exercises.
ParsedQuery parse(std::string_view text, std::vector<Drive> drives = {}, const MediaVocabulary* media = nullptr,
                  std::vector<NamedPerson> people = {}) {
    return QueryParser::parse(text, drives, media, people);
}

TEST(QueryParser, EmptyOrBlankTextGivesNothing) {
    // The last string mixes tab, newline and the ideographic space U+3000, so blanks beyond ASCII
    // must count as separators too; raw must still equal the input even when nothing else comes
    // out.
    for (const char* text : {"", "   ", "\t\n \u3000"}) {
        const auto q = parse(text);
        EXPECT_TRUE(q.terms.empty()) << text;
        EXPECT_TRUE(q.phrases.empty()) << text;
        EXPECT_EQ(q.filters, SearchFilters()) << text;
        EXPECT_EQ(q.raw, text);
    }
}

TEST(QueryParser, TermsAndPhrases) {
    struct Case {
        std::string text;
        Strings terms;
        Strings phrases;
    };
    // The expected phrases come out in reverse order ("a" x "b" gives b then a). Quoted text is
    // cut out of the surrounding word (a"b"c gives term ac and phrase b). An unmatched quote is
    // dropped, and its words become terms. Empty quotes yield nothing. Terms are lowercased beyond
    // ASCII, edge punctuation is stripped and inner hyphens are kept. The std::string literal
    // keeps the embedded NULs, so x\0y becomes xy and a quoted NUL gives no phrase. Numbers such
    // as 1989, 2100 and "2024." stay terms here.
    const std::vector<Case> cases = {
        {"\u201Cred car\u201D beach", {"beach"}, {"red car"}},
        {"\"a\" x \"b\"", {"x"}, {"b", "a"}},
        {"a\"b\"c", {"ac"}, {"b"}},
        {"\u00ABOld Town\u00BB \u201ENew\u201D", {}, {"New", "Old Town"}},
        {"say \"\" nothing", {"say", "nothing"}, {}},
        {"\"\"x\" y", {"y"}, {"x"}},
        {"lone \" quote", {"lone", "quote"}, {}},
        {"\"2024\"", {}, {"2024"}},
        {"Hello, World! report-final", {"hello", "world", "report-final"}, {}},
        {"beach beach", {"beach", "beach"}, {}},
        {"ÄRGER Straße", {"ärger", "straße"}, {}},
        {"\u2018single\u2019 quotes", {"single", "quotes"}, {}},
        {"line\u2028break\u00A0nbsp", {"line", "break", "nbsp"}, {}},
        {". ... ,;", {}, {}},
        {"2024.", {"2024"}, {}},
        {"1989 2100", {"1989", "2100"}, {}},
        {"x\0y \"\0\""s, {"xy"}, {}},
    };
    // Only terms and phrases are checked, so any filters these texts might set do not affect the
    // result.
    for (const auto& c : cases) {
        const auto q = parse(c.text);
        EXPECT_EQ(q.terms, c.terms) << c.text;
        EXPECT_EQ(q.phrases, c.phrases) << c.text;
        EXPECT_EQ(q.raw, c.text);
    }
}

TEST(QueryParser, FilterWords) {
    struct Case {
        std::string text;
        SearchFilters filters;
        Strings terms;
    };
    // Applies a setter to a default SearchFilters, so each case spells out only the fields it
    // changes and compares all the rest as defaults.
    const auto with = [](auto set) {
        SearchFilters f;
        set(f);
        return f;
    };
    // Per these cases, a bare "jpg" sets exts and also stays a term, while ".jpg" and "ext:PNG"
    // are consumed and lowercased. "ext:" adds an empty extension. A later in:/folder: replaces an
    // earlier one, and only the first colon splits (folder:a:b gives "a:b"). A bare "in:" sets
    // nothing. Size words keep both bounds even when they contradict (huge tiny gives min
    // 2'000'000'000 and max 1'000'000). Without a vocabulary, "4k 60p" stay terms.
    const std::vector<Case> cases = {
        {"2024", with([](auto& f) { f.years = {2024}; }), {}},
        {"+1990 2099", with([](auto& f) { f.years = {1990, 2099}; }), {}},
        {"jpg", with([](auto& f) { f.exts = {"jpg"}; }), {"jpg"}},
        {".jpg ext:PNG", with([](auto& f) { f.exts = {"jpg", "png"}; }), {}},
        {"ext:", with([](auto& f) { f.exts = {""}; }), {}},
        {"in:Projects", with([](auto& f) { f.folderPrefix = "projects"; }), {}},
        {"folder:a:b", with([](auto& f) { f.folderPrefix = "a:b"; }), {}},
        {"in:a folder:b", with([](auto& f) { f.folderPrefix = "b"; }), {}},
        {"in:", SearchFilters(), {}},
        {"mounted", with([](auto& f) { f.mountedOnly = true; }), {}},
        {"plugged", with([](auto& f) { f.mountedOnly = true; }), {}},
        {"Mounted,", with([](auto& f) { f.mountedOnly = true; }), {}},
        {"photos large", with([](auto& f) { f.kinds = {FileKind::image}; f.minSize = 500'000'000; }), {}},
        {"big small", with([](auto& f) { f.minSize = 500'000'000; f.maxSize = 10'000'000; }), {}},
        {"huge tiny", with([](auto& f) { f.minSize = 2'000'000'000; f.maxSize = 1'000'000; }), {}},
        {"pdf", with([](auto& f) { f.kinds = {FileKind::doc}; }), {}},
        {"footage song slides", with([](auto& f) { f.kinds = {FileKind::video, FileKind::audio, FileKind::doc}; }), {}},
        {"mp4 beach", with([](auto& f) { f.exts = {"mp4"}; }), {"mp4", "beach"}},
        {".", SearchFilters(), {}},
        {"4k 60p", SearchFilters(), {"4k", "60p"}},
    };
    // SearchFilters are compared as a whole, so a stray extra field set by the parser fails the
    // case.
    for (const auto& c : cases) {
        const auto q = parse(c.text);
        EXPECT_EQ(q.filters, c.filters) << c.text;
        EXPECT_EQ(q.terms, c.terms) << c.text;
    }
}

TEST(QueryParser, DriveNames) {
    // "T7" is also the last word of "Samsung T7", so these cases tell a full-name match apart from
    // a match on part of a name.
    const std::vector<Drive> samsung = {drive(1, "Samsung T7"), drive(2, "T7")};
    struct Case {
        std::string text;
        std::vector<Drive> drives;
        std::set<std::int64_t> ids;
        Strings terms;
    };
    // Per these cases, the longest match wins ("samsung t7" picks 1, not 2). A first word alone
    // selects its drive ("samsung", and "my t7" for T7 Shield). A whole name beats a tail ("t7"
    // picks 2). When "work" fits both Work and Work Backup, the drive listed first wins. A partial
    // word ("t") matches nothing. Punctuation inside a name still matches, and two separate names
    // select two drives.
    const std::vector<Case> cases = {
        {"samsung t7 notes", samsung, {1}, {"notes"}},
        {"samsung notes", samsung, {1}, {"notes"}},
        {"t7", samsung, {2}, {}},
        {"SAMSUNG T7", {drive(1, "Samsung T7")}, {1}, {}},
        {"work backup", {drive(1, "Work"), drive(2, "Work Backup")}, {2}, {}},
        {"work", {drive(1, "Work"), drive(2, "Work Backup")}, {1}, {}},
        {"work", {drive(2, "Work Backup"), drive(1, "Work")}, {2}, {}},
        {"my t7", {drive(1, "T7 Shield")}, {1}, {"my"}},
        {"t7", {drive(1, "T7")}, {1}, {}},
        {"t", {drive(1, "T7")}, {}, {"t"}},
        {"photos: raw", {drive(5, "Photos: RAW")}, {5}, {}},
        {"alpha beta", {drive(1, "Alpha"), drive(2, "Beta")}, {1, 2}, {}},
    };
    for (const auto& c : cases) {
        const auto q = parse(c.text, c.drives);
        EXPECT_EQ(q.filters.driveIds, c.ids) << c.text;
        EXPECT_EQ(q.terms, c.terms) << c.text;
    }
}

TEST(QueryParser, People) {
    // Two people share the first name, so "anna" alone cannot pick either of them.
    const std::vector<NamedPerson> twoAnnas = {{10, "Anna Berg"}, {11, "Anna Lind"}};
    struct Case {
        std::string text;
        std::vector<NamedPerson> people;
        std::set<std::int64_t> ids;
        Strings terms;
    };
    // An ambiguous first name stays a term, and a full name picks one person. A first name shared
    // by nobody else selects that person, even inside parentheses. Two people with the same full
    // name give no filter and leave the words as terms. A blank name never matches, so "ben" finds
    // id 2 only.
    const std::vector<Case> cases = {
        {"anna", twoAnnas, {}, {"anna"}},
        {"anna berg", twoAnnas, {10}, {}},
        {"Anna Lind, beach", twoAnnas, {11}, {"beach"}},
        {"anna", {{10, "Anna Berg"}}, {10}, {}},
        {"(anna)", {{10, "Anna Berg"}}, {10}, {}},
        {"anna berg", {{10, "Anna Berg"}, {12, "Anna Berg"}}, {}, {"anna", "berg"}},
        {"ben", {{1, "  "}, {2, "Ben"}}, {2}, {}},
    };
    for (const auto& c : cases) {
        const auto q = parse(c.text, {}, nullptr, c.people);
        EXPECT_EQ(q.filters.personIds, c.ids) << c.text;
        EXPECT_EQ(q.terms, c.terms) << c.text;
    }
}

// A word that names both a drive and a person goes to the drive only, and personIds stays empty.
TEST(QueryParser, DriveWordsAreNotPeople) {
    const auto q = parse("anna", {drive(3, "Anna")}, nullptr, {{10, "Anna Berg"}});
    EXPECT_EQ(q.filters.driveIds, std::set<std::int64_t>{3});
    EXPECT_TRUE(q.filters.personIds.empty());
}

// Every filter source is used at once. The media word holds the canonical resolution "4K" along
// with the typed "4k", and no word is left over as a term.
TEST(QueryParser, SamsungFourKAnnaYear) {
    const MediaVocabulary media;
    const auto q = parse("samsung t7 4k anna 2023", {drive(1, "Samsung T7")}, &media, {{10, "Anna Berg"}});
    SearchFilters expected;
    expected.driveIds = {1};
    expected.mediaWords = {MediaWord(What::resolution("4K"), "4k")};
    expected.personIds = {10};
    expected.years = {2023};
    EXPECT_EQ(q.filters, expected);
    EXPECT_TRUE(q.terms.empty());
}

TEST(QueryParser, CameraAndFormatWords) {
    // Makes and models come from the caller, the way SearchCatalog builds them from the catalog's
    // camera names.
    const MediaVocabulary media({"Sony", "Canon"}, {"ILCE-7SM3", "EOS R5 C", "DC-GH5S"});
    struct Case {
        std::string text;
        std::vector<MediaWord> words;
        Strings terms;
    };
    // Per these cases, the leading words of a model ("eos r5"), its trailing words ("r5 c") and a
    // make all match. A word inside a hyphenated model ("gh5") also matches, and a trailing comma
    // is stripped. "dc" alone stays a term, and a quoted "4k" yields neither a media word nor a
    // term.
    const std::vector<Case> cases = {
        {"eos r5 beach", {MediaWord(What::camera("eos r5"), "eos r5")}, {"beach"}},
        {"EOS R5 C", {MediaWord(What::camera("eos r5 c"), "eos r5 c")}, {}},
        {"r5 c", {MediaWord(What::camera("r5 c"), "r5 c")}, {}},
        {"sony", {MediaWord(What::camera("sony"), "sony")}, {}},
        {"gh5", {MediaWord(What::camera("gh5"), "gh5")}, {}},
        {"dc-gh5s,", {MediaWord(What::camera("dc-gh5s"), "dc-gh5s")}, {}},
        // Camera phrases are taken before single words.
        {"canon eos r5", {MediaWord(What::camera("eos r5"), "eos r5"), MediaWord(What::camera("canon"), "canon")}, {}},
        {"60p slog3 iso800", {MediaWord(What::rate(60), "60p"), MediaWord(What::log("S-Log3"), "slog3"),
                              MediaWord(What::iso(800), "iso800")}, {}},
        {"dc", {}, {"dc"}},
        {"\"4k\"", {}, {}},
    };
    for (const auto& c : cases) {
        const auto q = parse(c.text, {}, &media);
        EXPECT_EQ(q.filters.mediaWords, c.words) << c.text;
        EXPECT_EQ(q.terms, c.terms) << c.text;
    }
}

// Real model names as cameras write them, typed exactly as the catalogue shows them.
TEST(QueryParser, FullCameraNamesOfFourAndFiveWords) {
    // Names of four and five words, some with hyphens, check that a match can span the whole typed
    // model name.
    const std::vector<std::string> models = {
        "Canon EOS 400D DIGITAL", "Canon PowerShot SX210 IS", "Canon EOS 5D Mark III", "Canon EOS-1D X Mark II",
        "Canon EOS DIGITAL REBEL XTi", "KODAK DX6490 ZOOM DIGITAL CAMERA", "iPhone 12 Pro Max", "PENTAX K-5 II s"};
    const MediaVocabulary media({"Canon", "EASTMAN KODAK COMPANY", "Apple", "PENTAX"}, models);
    // The expected camera is lowercased, with hyphens turned into spaces ("EOS-1D" gives "eos 1d",
    // "K-5" gives "k 5"). The last case expects only "beach" among the terms.
    const struct {
        std::string typed;
        std::string camera;
        Strings terms;
    } cases[] = {
        {"Canon EOS 400D DIGITAL", "canon eos 400d digital", {}},
        {"Canon PowerShot SX210 IS", "canon powershot sx210 is", {}},
        {"canon eos 5d mark iii", "canon eos 5d mark iii", {}},
        {"Canon EOS-1D X Mark II", "canon eos 1d x mark ii", {}},
        {"Canon EOS DIGITAL REBEL XTi", "canon eos digital rebel xti", {}},
        {"KODAK DX6490 ZOOM DIGITAL CAMERA", "kodak dx6490 zoom digital camera", {}},
        {"iPhone 12 Pro Max", "iphone 12 pro max", {}},
        {"PENTAX K-5 II s", "pentax k 5 ii s", {}},
        // Words around the name stay what they were.
        {"beach Canon EOS 400D DIGITAL 2007", "canon eos 400d digital", {"beach"}},
    };
    for (const auto& c : cases) {
        const auto q = parse(c.typed, {}, &media);
        // ASSERT stops this case before mediaWords[0] is read on an empty vector.
        ASSERT_EQ(q.filters.mediaWords.size(), 1u) << c.typed;
        EXPECT_EQ(q.filters.mediaWords[0].what, What::camera(c.camera)) << c.typed;
        EXPECT_EQ(q.terms, c.terms) << c.typed;
    }
    // Shorter names still come out as before.
    EXPECT_EQ(parse("Canon EOS 400D", {}, &media).filters.mediaWords,
              (std::vector<MediaWord>{MediaWord(What::camera("canon eos 400d"), "canon eos 400d")}));
}

TEST(QueryParser, EmptyVocabularyStillKnowsFormatWords) {
    const MediaVocabulary empty;
    // An empty vocabulary still knows resolution and frame-rate words, but has no makes, so "sony"
    // stays a term.
    const auto q = parse("4k 60p sony", {}, &empty);
    EXPECT_EQ(q.filters.mediaWords,
              (std::vector<MediaWord>{MediaWord(What::resolution("4K"), "4k"), MediaWord(What::rate(60), "60p")}));
    EXPECT_EQ(q.terms, Strings{"sony"});
}

TEST(QueryParser, IllFormedTextNeverFails) {
    // Mixes invalid UTF-8 bytes with a quoted part. The parse must not throw, raw must keep the
    // bytes, no term may be empty, and the quoted part still gives one phrase.
    const std::string text = "caf\xC3 \xFF\xFE \"ab\xE2\x82\" \xF0\x9F\x98\x80";
    const auto q = parse(text);
    EXPECT_EQ(q.raw, text);
    for (const auto& term : q.terms) EXPECT_FALSE(term.empty());
    EXPECT_EQ(q.phrases.size(), 1u);
}

} // namespace
