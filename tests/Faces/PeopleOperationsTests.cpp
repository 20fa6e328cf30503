#include "Faces/FaceRows.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/PersonName.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

TEST(PersonNameRules, TrimmingAndMatching) {
    struct Case {
        std::string typed;
        std::string trimmed;
    };
    for (const auto& c : std::vector<Case>{{"  Anna \t", "Anna"},
                                           {"\n\r\n", ""},
                                           {"\u2028\u00a0Ben\u3000\u0085", "Ben"},
                                           {"Mary Ann", "Mary Ann"},
                                           {" ", ""}}) {
        EXPECT_EQ(PersonName::trimmed(c.typed), c.trimmed) << c.typed;
    }
    EXPECT_EQ(PersonName::matchKey("ANNA"), PersonName::matchKey("anna"));
    EXPECT_EQ(PersonName::matchKey("ÉLODIE"), PersonName::matchKey("élodie"));
    EXPECT_EQ(PersonName::matchKey("e\u0301lodie"), PersonName::matchKey("Élodie"));
    EXPECT_EQ(PersonName::matchKey("STRASSE"), PersonName::matchKey("Straße"));
    EXPECT_EQ(PersonName::matchKey("ΣΟΦΊΑ"), PersonName::matchKey("σοφία"));
    EXPECT_NE(PersonName::matchKey("Anna"), PersonName::matchKey("Anne"));
}

class PeopleOperations : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");
    int nextAxis = 1;

    // Faces nothing like each other unless made alike, so that sorts move nothing by chance.
    std::int64_t face(std::optional<std::int64_t> person = {}, int state = 0, std::optional<std::int64_t> cluster = {},
                      std::optional<double> score = {}) {
        return addFace({file, drive, tilted(0.0f, nextAxis++ % 511 + 1), person, state, cluster, std::nullopt, 0.5,
                        0.5, score});
    }
    struct PersonRow {
        std::string name;
        bool hidden = false;
    };
    std::optional<PersonRow> personRow(std::int64_t id) {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchOne<PersonRow>("SELECT name, hidden FROM people WHERE id = ?", {id}, [](const Row& row) {
                return PersonRow{row.get<std::string>("name"), row.get<bool>("hidden")};
            });
        });
    }
    std::int64_t rejections(std::int64_t person) {
        return count("SELECT count(*) FROM face_rejects WHERE person_id = " + std::to_string(person));
    }
};

TEST_F(PeopleOperations, NamingAGroupJoinsThePersonOfThatNameInAnyCase) {
    const auto anna = addPerson("anna", true);
    const auto a = face({}, 0, 50);
    const auto b = face({}, 0, 50);
    const auto other = face({}, 0, 51);

    EXPECT_EQ(catalog->nameGroup(50, "  Anna \n"), anna);
    EXPECT_EQ(count("SELECT count(*) FROM people"), 1);
    EXPECT_EQ(personRow(anna)->name, "anna");
    EXPECT_FALSE(personRow(anna)->hidden);
    for (const auto id : {a, b}) {
        const auto placed = placement(id);
        EXPECT_EQ(placed.person, anna);
        EXPECT_EQ(placed.state, 1);
        EXPECT_FALSE(placed.cluster);
    }
    EXPECT_EQ(placement(other).cluster, 51);

    const auto elodie = addPerson("élodie");
    face({}, 0, 52);
    EXPECT_EQ(catalog->nameGroup(52, "ÉLODIE"), elodie);
}

TEST_F(PeopleOperations, NamesEmptyAfterTrimmingMakeANewNamelessPersonEachTime) {
    const auto grouped = face({}, 0, 50);
    const auto first = catalog->nameGroup(50, " \n ");
    const auto second = catalog->nameGroup(51, "\r\n");
    EXPECT_NE(first, second);
    EXPECT_EQ(personRow(first)->name, "");
    EXPECT_EQ(personRow(second)->name, "");
    EXPECT_EQ(placement(grouped).person, first);
}

TEST_F(PeopleOperations, NamingChosenFacesConfirmsThemAndSortsThePerson) {
    const auto bo = addPerson("Bo");
    const auto fromGroup = face({}, 0, 50);
    const auto fromBo = face(bo, 2, {}, 0.6);
    const auto leftOut = face({}, 0, 50);
    // Halfway between the two chosen faces (0.71 like each), so the sort that follows suggests it.
    std::vector<float> between(FaceIndex::dimensions, 0.0f);
    between[2] = between[3] = std::sqrt(0.5f);
    const auto lookAlike = addFace({file, drive, between, std::nullopt, 0, 77});

    const auto ada = catalog->nameFaces(std::vector<std::int64_t>{fromGroup, fromBo}, "Ada");
    EXPECT_NE(ada, bo);
    EXPECT_EQ(placement(fromGroup).person, ada);
    EXPECT_EQ(placement(fromGroup).state, 1);
    EXPECT_EQ(placement(fromBo).person, ada);
    EXPECT_EQ(placement(fromBo).state, 1);
    EXPECT_FALSE(placement(leftOut).person);
    EXPECT_EQ(placement(lookAlike).person, ada);
    EXPECT_EQ(placement(lookAlike).state, 0);
}

TEST_F(PeopleOperations, ConfirmingForAPersonTakesTheFaceFromAnywhereAndForgetsItsRejection) {
    const auto ada = addPerson("Ada");
    const auto bo = addPerson("Bo");
    const auto fromBo = face(bo, 1);
    const auto refused = face({}, 0, 9);
    reject(refused, ada);
    reject(refused, bo);

    catalog->confirm(std::vector<std::int64_t>{fromBo, refused}, ada, false);
    EXPECT_EQ(placement(fromBo).person, ada);
    EXPECT_EQ(placement(refused).person, ada);
    EXPECT_EQ(placement(refused).state, 1);
    EXPECT_FALSE(placement(refused).cluster);
    EXPECT_EQ(rejections(ada), 0);
    EXPECT_EQ(rejections(bo), 1);
}

TEST_F(PeopleOperations, AnsweringSuggestionsYesAndNo) {
    const auto ada = addPerson("Ada");
    const auto bo = addPerson("Bo");
    const auto yes = face(ada, 0, {}, 0.5);
    const auto automatic = face(bo, 2, {}, 0.6);
    const auto no = face(ada, 0, {}, 0.5);
    const auto unnamed = face({}, 0, 40);

    catalog->reject(std::vector<std::int64_t>{no, unnamed}, false);
    EXPECT_FALSE(placement(no).person);
    EXPECT_EQ(placement(no).cluster, no);
    EXPECT_EQ(rejections(ada), 1);
    EXPECT_EQ(placement(unnamed).cluster, 40);
    EXPECT_EQ(count("SELECT count(*) FROM face_rejects"), 1);

    catalog->confirmSuggestions(std::vector<std::int64_t>{yes, automatic, unnamed}, true);
    EXPECT_EQ(placement(yes).state, 1);
    EXPECT_FALSE(placement(yes).score);
    EXPECT_EQ(placement(automatic).person, bo);
    EXPECT_EQ(placement(automatic).state, 1);
    EXPECT_EQ(placement(unnamed).cluster, 40);
    EXPECT_FALSE(placement(unnamed).person);
    EXPECT_FALSE(placement(no).person);  // the sort of Ada keeps away from a refused face
}

TEST_F(PeopleOperations, AnswersWithoutAPersonWriteNothingAndSortNobody) {
    const auto ada = addPerson("Ada");
    // A stale suggestion that any sort of Ada would let go.
    const auto stale = face(ada, 0, {}, 0.9);
    const auto unnamed = face({}, 0, 40);
    catalog->reject(std::vector<std::int64_t>{unnamed}, true);
    catalog->confirmSuggestions(std::vector<std::int64_t>{unnamed}, true);
    EXPECT_EQ(placement(stale).person, ada);
    EXPECT_EQ(placement(unnamed).cluster, 40);
    EXPECT_EQ(count("SELECT count(*) FROM face_rejects"), 0);

    catalog->reject(std::vector<std::int64_t>{stale}, true);
    EXPECT_FALSE(placement(stale).person);
}

TEST_F(PeopleOperations, TakingAnswersBack) {
    const auto ada = addPerson("Ada");
    const auto bo = addPerson("Bo");
    const auto yes = face(ada, 1);
    const auto no = face({}, 0, 7);
    reject(no, ada);
    const auto namedSince = face(bo, 1);
    reject(namedSince, ada);

    catalog->undoAnswers(std::vector<std::int64_t>{yes}, ada, true, false);
    EXPECT_EQ(placement(yes).person, ada);
    EXPECT_EQ(placement(yes).state, 0);
    EXPECT_FALSE(placement(yes).score);

    catalog->undoAnswers(std::vector<std::int64_t>{no, namedSince}, ada, false, false);
    EXPECT_EQ(placement(no).person, ada);
    EXPECT_EQ(placement(no).state, 0);
    EXPECT_FALSE(placement(no).cluster);
    EXPECT_EQ(placement(namedSince).person, bo);
    EXPECT_EQ(placement(namedSince).state, 1);
    EXPECT_EQ(rejections(ada), 0);

    // A no that was never given changes nothing.
    const auto loose = face({}, 0, 8);
    catalog->undoAnswers(std::vector<std::int64_t>{loose}, ada, false, false);
    EXPECT_FALSE(placement(loose).person);
}

TEST_F(PeopleOperations, RenamingToAnotherPersonsNameInAnyCaseMerges) {
    const auto anna = addPerson("Anna");
    const auto ben = addPerson("Ben");
    const auto confirmedFace = face(ben, 1);
    const auto suggested = face(ben, 0, {}, 0.5);
    const auto automatic = face(ben, 2, {}, 0.6);
    const auto both = face();
    reject(both, anna);
    reject(both, ben);
    reject(face(), ben);

    catalog->rename(ben, "ANNA\n");
    EXPECT_FALSE(personRow(ben));
    EXPECT_EQ(personRow(anna)->name, "Anna");
    for (const auto& [id, state] : std::vector<std::pair<std::int64_t, int>>{{confirmedFace, 1}, {suggested, 0}, {automatic, 2}}) {
        EXPECT_EQ(placement(id).person, anna);
        EXPECT_EQ(placement(id).state, state);
    }
    EXPECT_EQ(rejections(anna), 2);
    EXPECT_EQ(count("SELECT count(*) FROM face_rejects"), 2);

    const auto zoe = addPerson("Zoë");
    const auto other = addPerson("Other");
    catalog->rename(other, "ZOË");
    EXPECT_FALSE(personRow(other));
    EXPECT_EQ(personRow(zoe)->name, "Zoë");
}

TEST_F(PeopleOperations, RenamingToNothingButWhiteSpaceLeavesANamelessVisiblePerson) {
    const auto anna = addPerson("Anna");
    const auto nameless = addPerson("");
    catalog->rename(anna, "anna  ");  // its own name in another case is a plain rename
    EXPECT_EQ(personRow(anna)->name, "anna");

    for (const std::string blank : {"", "   ", "\n\n", "\r\n\t", "\u2028"}) {
        catalog->rename(anna, "Anna");
        catalog->rename(anna, blank);
        ASSERT_TRUE(personRow(anna)) << "merged into the other nameless person";
        EXPECT_EQ(personRow(anna)->name, "") << "renamed to '" << blank << "'";
        EXPECT_FALSE(personRow(anna)->hidden);
    }
    EXPECT_TRUE(personRow(nameless));
    EXPECT_TRUE(catalog->namedPeople().empty());
}

TEST_F(PeopleOperations, MergingMovesEverythingAndIntoItselfWritesNothing) {
    const auto ada = addPerson("Ada");
    const auto bo = addPerson("Bo", true);
    const auto f = face(bo, 2, {}, 0.7);
    catalog->merge(ada, ada);
    EXPECT_TRUE(personRow(ada));

    catalog->merge(bo, ada);
    EXPECT_FALSE(personRow(bo));
    EXPECT_EQ(placement(f).person, ada);
    EXPECT_EQ(placement(f).state, 2);
    EXPECT_EQ(placement(f).score, 0.7);
}

TEST_F(PeopleOperations, HidingAPersonAndAGroup) {
    const auto ada = addPerson("Ada");
    catalog->setHidden(true, ada);
    EXPECT_TRUE(personRow(ada)->hidden);
    catalog->setHidden(false, ada);
    EXPECT_FALSE(personRow(ada)->hidden);

    const auto a = face({}, 0, 60);
    const auto named = face(ada, 0, {}, 0.5);
    execute("UPDATE faces SET cluster = 60 WHERE id = ?", {named});  // a stale group of a person's face
    catalog->hideGroup(60);
    const auto hidden = placement(a).person;
    ASSERT_TRUE(hidden);
    EXPECT_EQ(personRow(*hidden)->name, "");
    EXPECT_TRUE(personRow(*hidden)->hidden);
    EXPECT_EQ(placement(a).state, 1);
    EXPECT_FALSE(placement(a).cluster);
    EXPECT_EQ(placement(named).person, ada);
    EXPECT_TRUE(catalog->faceGroups(1, std::nullopt, std::nullopt, 10).empty());
    EXPECT_EQ(catalog->people(false, std::nullopt).size(), 1u);
}

TEST_F(PeopleOperations, ForgettingAPersonTurnsItsConfirmedFacesIntoOneGroup) {
    const auto ada = addPerson("Ada");
    const auto suggested = face(ada, 0, {}, 0.5);
    const auto first = face(ada, 1);
    const auto second = face(ada, 1);
    const auto automatic = face(ada, 2, {}, 0.6);
    reject(face(), ada);

    catalog->removePerson(ada);
    EXPECT_FALSE(personRow(ada));
    EXPECT_EQ(count("SELECT count(*) FROM face_rejects"), 0);
    for (const auto& [id, group] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{first, first}, {second, first}, {suggested, suggested}, {automatic, automatic}}) {
        const auto placed = placement(id);
        EXPECT_FALSE(placed.person);
        EXPECT_EQ(placed.state, 0);
        EXPECT_FALSE(placed.score);
        EXPECT_EQ(placed.cluster, group);
    }

    const auto bo = addPerson("Bo");
    const auto only = face(bo, 2, {}, 0.6);
    catalog->removePerson(bo);
    EXPECT_EQ(placement(only).cluster, only);
}

TEST_F(PeopleOperations, DeletingAllFaceDataEmptiesTheTablesAndTheCropFolder) {
    const auto ada = addPerson("Ada");
    reject(face(ada, 1), ada);
    const auto clip = addFile(drive, "clip.mp4");
    const auto notes = addFile(drive, "notes.txt");
    const auto folder = addFile(drive, "trip", 0, true);
    execute("UPDATE files SET pass_faces = 1 WHERE id IN (?, ?)", {file, clip});
    execute("UPDATE files SET pass_faces = 2 WHERE id IN (?, ?)", {notes, folder});
    execute("UPDATE files SET pass_faces = 3 WHERE id = ?", {clip});
    catalog->place(face(), tilted(0.0f, 100));  // loads the index
    const auto crops = catalog->paths().faces();
    fs::create_directories(crops);
    for (const auto* name : {"1.jpg", "22.jpg", "22.jpg.part123-0"}) std::ofstream(crops / name) << "jpeg";

    catalog->deleteAllFaceData();
    for (const auto* table : {"faces", "people", "face_rejects"}) {
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE kind IN ('image', 'video') AND pass_faces <> 0"), 0);
    EXPECT_EQ(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(notes)), 2);
    EXPECT_EQ(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(folder)), 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(crops)));
    EXPECT_FALSE(catalog->faceIndex().loaded);

    const auto next = face();
    catalog->place(next, tilted(0.0f, 200));
    EXPECT_EQ(catalog->faceIndex().ids, std::vector<std::int64_t>{next});

    catalog->deleteAllFaceData();  // no folder: nothing to remove, no error
}

TEST_F(PeopleOperations, DeletingAllFaceDataFollowsNoLinkAndKeepsWhatIsNotOurs) {
    const auto outside = dir.path() / "elsewhere";
    fs::create_directories(outside);
    std::ofstream(outside / "5.jpg") << "someone else's";
    const auto crops = catalog->paths().faces();
    fs::create_directory_symlink(outside, crops);

    catalog->deleteAllFaceData();
    EXPECT_TRUE(fs::exists(outside / "5.jpg"));
    EXPECT_TRUE(fs::is_symlink(crops));

    fs::remove(crops);
    fs::create_directories(crops / "albums");
    fs::create_symlink(outside / "5.jpg", crops / "6.jpg");
    std::ofstream(crops / "readme.txt") << "mine";
    std::ofstream(crops / "7.jpg") << "jpeg";
    catalog->deleteAllFaceData();
    EXPECT_TRUE(fs::exists(outside / "5.jpg"));
    EXPECT_TRUE(fs::exists(crops / "readme.txt"));
    EXPECT_TRUE(fs::is_directory(crops / "albums"));
    EXPECT_FALSE(fs::exists(crops / "7.jpg"));
}

} // namespace
} // namespace pebblenook::test
