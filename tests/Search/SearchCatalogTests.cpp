/*
 * Checks Searcher's SQL fragments and the catalog's name lists against real rows in the database
 * that test::CatalogFixture creates. Helper methods insert files, media facts, people and faces
 * through the connection pool's write path. matching appends a condition to a fixed join of files
 * and drives and collects the matching file ids, so each test can compare id sets. Some tests feed
 * QueryParser output through Searcher::filterSQL, which links the parser to the SQL it yields. The
 * time-zone test changes TZ for its own scope, so that year filters are checked against local
 * midnights.
 */
#include "PebblenookCore/Search/QueryParser.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <tuple>

using namespace pebblenook;

namespace {

using What = MediaWord::What;
using Ids = std::set<std::int64_t>;

class SearchCatalog : public test::CatalogFixture {
protected:
    // Each test gets its own drive from the fixture, and addClip and addFace put their rows on it.
    std::int64_t drive = addDrive("Drive");

    // Files of every drive that meet the condition, as a search leg reads them.
    Ids matching(const SQLCondition& condition) {
        // "WHERE 1" lets a condition be appended as an " AND ..." fragment. filterSQL output is
        // appended as it is, while mediaSQL output is wrapped by matchingMedia first. The drives
        // join gives the alias d to conditions that read drive columns.
        return catalog->pool().read([&](Connection& db) {
            Ids ids;
            db.forEach("SELECT f.id FROM files f JOIN drives d ON d.id = f.drive_id WHERE 1" + condition.sql,
                       condition.arguments, [&](const Row& row) { ids.insert(row.at<std::int64_t>(0)); });
            return ids;
        });
    }
    // The parentheses keep any OR inside the media condition from escaping the AND.
    Ids matchingMedia(const What& what) {
        auto condition = Searcher::mediaSQL(what);
        condition.sql = " AND (" + condition.sql + ")";
        return matching(condition);
    }

    // Tests that pass no size rely on this row having no measured width or height, as the unknown
    // clip in ResolutionBands does.
    std::int64_t addClip(const std::string& path, std::optional<int> width = std::nullopt,
                         std::optional<int> height = std::nullopt) {
        const auto id = addFile(drive, path);
        catalog->pool().write([&](Connection& db) {
            db.execute("UPDATE files SET width = ?, height = ? WHERE id = ?", {width, height, id});
        });
        return id;
    }
    // One placeholder is built per value, then fileId is put in front for the leading "?". For
    // example, "make, model" with two values gives "VALUES (?, ?, ?)". The columns string must
    // name exactly as many columns as there are values.
    void addFacts(std::int64_t fileId, const std::string& columns, std::vector<DatabaseValue> values) {
        std::string marks;
        for (std::size_t i = 0; i < values.size(); ++i) marks += ", ?";
        values.insert(values.begin(), fileId);
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO media_info (file_id, " + columns + ") VALUES (?" + marks + ")", values);
        });
    }
    // Returns the new row's id from the same write, so the caller can link faces to it.
    std::int64_t addPerson(const std::string& name, bool hidden = false) {
        return catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO people (name, created, hidden) VALUES (?, 0, ?)", {name, hidden});
            return db.lastInsertRowId();
        });
    }
    // The geometry, quality, model and vector are fixed placeholders.
    // PeopleTextMountAndFolderConditions passes state 1 or 2 for faces that must count and 0 for
    // one that must not.
    void addFace(std::int64_t fileId, std::int64_t personId, int state) {
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector, person_id, state) "
                       "VALUES (?, ?, 0, 0, 1, 1, 1, 'm', x'00', ?, ?)",
                       {fileId, drive, personId, state});
        });
    }
};

// Makes must come out once each, while a row holding only a codec adds no names. Model order is
// not fixed, so the models are compared as sets.
TEST_F(SearchCatalog, CameraNamesAreDistinctAndLeaveOutNull) {
    const auto a = addClip("a.mov"), b = addClip("b.mov"), c = addClip("c.mov");
    addFacts(a, "make, model", {"Sony", "ILCE-7M3"});
    addFacts(b, "make, model", {"Sony", "FX3"});
    addFacts(c, "codec", {"HEVC"});
    const auto names = catalog->cameraNames();
    EXPECT_EQ(names.makes, std::vector<std::string>{"Sony"});
    EXPECT_EQ(std::set<std::string>(names.models.begin(), names.models.end()),
              (std::set<std::string>{"ILCE-7M3", "FX3"}));
    EXPECT_TRUE(MediaVocabulary(names.makes, names.models).isCameraWord("fx3"));
}

// A make's first word and a model's first word find the camera's files, as a typed word would.
TEST_F(SearchCatalog, LeadingWordsOfCatalogedCamerasFindTheirFiles) {
    // Each tuple holds a make, a model and the word a user would type to find that camera.
    const std::vector<std::tuple<std::string, std::string, std::string>> cameras = {
        {"NIKON CORPORATION", "NIKON D750", "nikon"},  {"OLYMPUS OPTICAL CO.,LTD", "C2000Z", "olympus"},
        {"Apple", "iPhone 6", "iphone"},               {"Canon", "Canon EOS 5D Mark III", "canon"},
        {"SONY", "ILCE-7M3", "sony"},                  {"Panasonic", "DMC-GH4", "dmc"},
        {"FUJIFILM", "X-T4", "fujifilm"},
    };
    std::map<std::string, std::int64_t> files;
    for (const auto& [make, model, typed] : cameras) {
        const auto file = addClip(typed + ".jpg");
        addFacts(file, "make, model", {make, model});
        files[typed] = file;
    }
    const auto names = catalog->cameraNames();
    const MediaVocabulary media(names.makes, names.models);
    // Each typed word must give exactly one media word and no leftover term, and its condition
    // must find that camera's file and no other.
    for (const auto& [typed, file] : files) {
        const auto query = QueryParser::parse(typed, {}, &media, {});
        ASSERT_EQ(query.filters.mediaWords.size(), 1u) << typed;
        EXPECT_TRUE(query.terms.empty()) << typed;
        EXPECT_EQ(matchingMedia(query.filters.mediaWords.front().what), Ids{file}) << typed;
    }
}

TEST_F(SearchCatalog, NamedPeopleAreVisibleAndNamed) {
    const auto anna = addPerson("Anna Berg");
    addPerson("");
    addPerson("Hidden Person", true);
    EXPECT_EQ(catalog->namedPeople(), (std::vector<NamedPerson>{{anna, "Anna Berg"}}));
}

// "x-t4" and "x_t4" both find the file with model X-T4. A typed "%" finds every row with facts,
// including the one that has no make. cameraNamed finds a full model and a make stored without a
// model, but these cases expect "FUJIFILM", stored alongside a model, to find nothing.
TEST_F(SearchCatalog, CameraConditionsCompareLoosely) {
    const auto fuji = addClip("fuji.mov"), sony = addClip("sony.mov"), none = addClip("none.mov");
    addFacts(fuji, "make, model", {"FUJIFILM", "X-T4"});
    addFacts(sony, "make", {"Sony"});
    addFacts(none, "codec", {"HEVC"});
    EXPECT_EQ(matchingMedia(What::camera("x-t4")), Ids{fuji});
    EXPECT_EQ(matchingMedia(What::camera("x_t4")), Ids{fuji});
    EXPECT_EQ(matchingMedia(What::camera("%")), (Ids{fuji, sony, none}));
    EXPECT_EQ(matchingMedia(What::camera("sony")), Ids{sony});
    EXPECT_EQ(matchingMedia(What::cameraNamed("X-T4")), Ids{fuji});
    EXPECT_EQ(matchingMedia(What::cameraNamed("Sony")), Ids{sony});
    EXPECT_EQ(matchingMedia(What::cameraNamed("FUJIFILM")), Ids{});
}

TEST_F(SearchCatalog, ResolutionBands) {
    const auto uhdClip = addClip("uhd.mov", 3840, 2160);
    const auto tallPhoto = addClip("tall.jpg", 3000, 4000);
    const auto sdClip = addClip("sd.mov", 720, 480);
    const auto sdPhoto = addClip("small.jpg", 640, 480);
    const auto unknown = addClip("unknown.mov");
    addClip("hd.mov", 1920, 1080);
    EXPECT_EQ(matchingMedia(What::resolution("4K")), (Ids{uhdClip, tallPhoto}));
    EXPECT_EQ(matchingMedia(What::resolution("SD")), Ids{sdClip});
    EXPECT_EQ(matchingMedia(What::resolution("8K")), Ids{});
    EXPECT_EQ(matchingMedia(What::resolution("weird")), Ids{});
    EXPECT_FALSE(matchingMedia(What::resolution("720p")).contains(unknown));
    EXPECT_FALSE(matchingMedia(What::resolution("SD")).contains(sdPhoto));
}

// formatWord returns an optional, and each dereference assumes the word is known. Per these cases,
// "prores" excludes ProRes RAW and "dnxhd" finds DNxHR. "23.976" finds 23.976 but not 23.49 or
// 24.5, while "60p" finds both 59.94 and 60.0. A log value of nullopt finds any file with a log.
// "35mm" finds 35.4 but not 35.5.
TEST_F(SearchCatalog, CodecFamiliesRatesAndNumbers) {
    const auto prores = addClip("a.mov"), raw = addClip("b.mov"), xavc = addClip("c.mp4"), h264 = addClip("d.mp4"),
               dnx = addClip("e.mxf"), slow = addClip("f.mov");
    addFacts(prores, "codec, fps, log, bit_depth", {"ProRes 422 HQ", 23.976, "S-Log3", 10});
    addFacts(raw, "codec, fps, hdr", {"ProRes RAW HQ", 24.5, "HLG"});
    addFacts(xavc, "codec, profile, fps, iso, focal_mm", {"H.264", "XAVC S", 59.94, 800, 35.4});
    addFacts(h264, "codec, fps, focal_mm", {"H.264", 60.0, 35.5});
    addFacts(dnx, "codec, log", {"DNxHR HQX", "C-Log"});
    addFacts(slow, "codec, fps", {"HEVC", 23.49});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("prores")), Ids{prores});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("proresraw")), Ids{raw});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("xavc")), Ids{xavc});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("h264")), Ids{h264});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("dnxhd")), Ids{dnx});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("23.976")), Ids{prores});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("60p")), (Ids{xavc, h264}));
    EXPECT_EQ(matchingMedia(What::log(std::nullopt)), (Ids{prores, dnx}));
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("slog3")), Ids{prores});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("hlg")), Ids{raw});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("10bit")), Ids{prores});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("iso:800")), Ids{xavc});
    EXPECT_EQ(matchingMedia(*QueryParser::formatWord("35mm")), Ids{xavc});
}

// The parsed "4k" must find a file whose name holds 4K as well as one whose measured size is 4K,
// but not the 1920x1080 clip.
TEST_F(SearchCatalog, TypedFormatWordAlsoMatchesTheFileName) {
    const auto named = addClip("trip_4K.mov");
    const auto measured = addClip("plain.mov", 3840, 2160);
    addClip("other.mov", 1920, 1080);
    const MediaVocabulary media;
    const auto query = QueryParser::parse("4k", {}, &media, {});
    EXPECT_EQ(matching(Searcher::filterSQL(query.filters)), (Ids{named, measured}));
}

// Only faces with states 1 and 2 count, so the suggested file is left out for Anna. Several person
// ids must all be present. hasText true needs a row in text, and false needs none. mountedOnly
// follows the drive flag from addDrive. The folder prefix "TRIP" finds Photos/Trip in any case.
// impossible empties the result even with a drive filter that would match.
TEST_F(SearchCatalog, PeopleTextMountAndFolderConditions) {
    const auto mounted = addDrive("Plugged", true);
    const auto both = addFile(drive, "Photos/Trip/both.jpg");
    const auto onlyAnna = addFile(drive, "Photos/anna.jpg");
    const auto suggested = addFile(mounted, "Other/suggested.jpg");
    const auto anna = addPerson("Anna"), ben = addPerson("Ben");
    addFace(both, anna, 1);
    addFace(both, ben, 2);
    addFace(onlyAnna, anna, 2);
    addFace(suggested, anna, 0);
    catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO text (file_id, content, source, chars) VALUES (?, 'x', 'ocr', 1)", {both});
    });

    SearchFilters f;
    f.personIds = {anna};
    EXPECT_EQ(matching(Searcher::filterSQL(f)), (Ids{both, onlyAnna}));
    f.personIds = {anna, ben};
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{both});

    f = SearchFilters();
    f.hasText = true;
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{both});
    f.hasText = false;
    EXPECT_EQ(matching(Searcher::filterSQL(f)), (Ids{onlyAnna, suggested}));

    f = SearchFilters();
    f.mountedOnly = true;
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{suggested});

    f = SearchFilters();
    f.folderPrefix = "TRIP";
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{both});

    f = SearchFilters();
    f.impossible = true;
    f.driveIds = {drive};
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{});
}

// Case folding must work beyond ASCII: "in:Über" finds the ÜBER folder, "öl" finds the file name
// ÖL_4K, and "äpfel" finds the make ÄPFEL.
TEST_F(SearchCatalog, CapitalsBeyondASCIIMatchTypedText) {
    const auto upper = addClip("ÜBER/ÖL_4K.mov");
    const auto apple = addClip("plain.mov");
    addClip("other/x.mov");
    addFacts(apple, "make", {"ÄPFEL"});
    EXPECT_EQ(matching(Searcher::filterSQL(QueryParser::parse("in:Über", {}, nullptr, {}).filters)), Ids{upper});
    SearchFilters f;
    f.mediaWords = {MediaWord(What::camera("öl"), "öl")};
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{upper});
    EXPECT_EQ(matchingMedia(What::camera("äpfel")), Ids{apple});
}

// % and _ must match only themselves, so the "50 xoff/axb.mov" decoy never matches. A lone
// backslash folder matches nothing at all, hence the ternary in the expected value.
TEST_F(SearchCatalog, TypedPercentAndUnderscoreAreNoWildcards) {
    const auto literal = addClip("50%_off/a_b.mov");
    addClip("50 xoff/axb.mov");
    for (const char* folder : {"50%", "%_off", "a_b", "\\"}) {
        SearchFilters f;
        f.folderPrefix = folder;
        EXPECT_EQ(matching(Searcher::filterSQL(f)), std::string_view(folder) == "\\" ? Ids{} : Ids{literal}) << folder;
    }
    SearchFilters f;
    f.mediaWords = {MediaWord(What::camera("a_b"), "a_b")};
    EXPECT_EQ(matching(Searcher::filterSQL(f)), Ids{literal});
}

// Sets TZ for one scope and puts the old value back.
class ScopedTimeZone {
public:
    // The old TZ is saved only if it was set, so the destructor can tell whether to restore it or
    // unset it. tzset makes the C time functions read the new value.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so the saved value is restored exactly once.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// tm_isdst of -1 lets mktime decide whether daylight time applies. The result is the seconds since
// the epoch for local midnight, in the zone set at the time of the call.
double localMidnight(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    return double(std::mktime(&local));
}

// In each zone the catalog is emptied and refilled with files one second either side of the local
// year boundaries. The "2024" filter must then pick the same three names, which shows that the
// year test uses local time rather than UTC.
TEST_F(SearchCatalog, YearsFollowTheLocalTimeZone) {
    std::map<std::string, std::set<std::string>> found;
    std::map<std::string, double> newYear;
    for (const char* zone : {"UTC", "America/New_York"}) {
        const ScopedTimeZone timeZone(zone);
        newYear[zone] = localMidnight(2024, 1, 1);
        catalog->pool().write([](Connection& db) { db.execute("DELETE FROM files"); });
        // The last argument is the file's time, computed while the scoped zone is in force.
        addFile(drive, "new-year-2024.jpg", 1, false, localMidnight(2024, 1, 1));
        addFile(drive, "last-second-2023.jpg", 1, false, localMidnight(2024, 1, 1) - 1);
        addFile(drive, "last-second-2024.jpg", 1, false, localMidnight(2025, 1, 1) - 1);
        addFile(drive, "new-year-2025.jpg", 1, false, localMidnight(2025, 1, 1));
        addFile(drive, "summer-2024.jpg", 1, false, localMidnight(2024, 7, 1));

        const auto filters = QueryParser::parse("2024", {}, nullptr, {}).filters;
        const auto sql = Searcher::filterSQL(filters);
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT f.name FROM files f JOIN drives d ON d.id = f.drive_id WHERE 1" + sql.sql, sql.arguments,
                       [&](const Row& row) { found[zone].insert(row.at<std::string>(0)); });
        });
    }
    const std::set<std::string> expected = {"new-year-2024.jpg", "last-second-2024.jpg", "summer-2024.jpg"};
    EXPECT_EQ(found["UTC"], expected);
    EXPECT_EQ(found["America/New_York"], expected);
    // Without the zone data both zones would be UTC and the test would prove nothing.
    EXPECT_EQ(newYear["America/New_York"] - newYear["UTC"], 5 * 3600);
}

} // namespace
