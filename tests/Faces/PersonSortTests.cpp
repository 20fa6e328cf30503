#include "Faces/FaceRows.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

// The face being decided looks along the first axis; each confirmed face is tilted
// from it by its own cosine, so its similarity to the decided face is that cosine.
class PersonSort : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");
    std::int64_t person = addPerson("Ada");
    int nextAxis = 1;

    std::int64_t confirmed(float similarity, double quality = 0.5, std::optional<std::int64_t> who = {}) {
        return addFace({file, drive, tilted(similarity, nextAxis++ % 511 + 1), who.value_or(person), 1, std::nullopt,
                        std::nullopt, 0.5, quality});
    }
    // A face along the first axis, in any assignment.
    std::int64_t decided(std::optional<std::int64_t> who, int state, std::optional<std::int64_t> cluster = {},
                         std::optional<double> score = {}) {
        return addFace({file, drive, tilted(1.0f, 1), who, state, cluster, std::nullopt, 0.5, 0.5, score});
    }
};

TEST_F(PersonSort, APersonWithoutConfirmedFacesLetsEveryOpenFaceGo) {
    const auto suggested = decided(person, 0, {}, 0.6);
    const auto automatic = decided(person, 2, {}, 0.6);
    const auto loose = decided(std::nullopt, 0, 42);

    EXPECT_EQ(catalog->sort(person), (Catalog::SortCounts{0, 0}));
    for (const auto face : {suggested, automatic}) {
        const auto placed = placement(face);
        EXPECT_FALSE(placed.person);
        EXPECT_EQ(placed.state, 0);
        EXPECT_EQ(placed.cluster, face);
        EXPECT_FALSE(placed.score);
    }
    EXPECT_EQ(placement(loose).cluster, 42);
}

TEST_F(PersonSort, OpenAndUnnamedFacesAreDecidedAfresh) {
    // Best five 0.5, 0.45, 0.45, 0.40, 0.40: mean 0.44, below an automatic match;
    // best three 0.4667, a suggestion.
    for (float s : {0.5f, 0.45f, 0.45f, 0.40f, 0.40f}) confirmed(s);
    const auto automatic = decided(person, 2, {}, 0.9);
    const auto loose = decided(std::nullopt, 0, 42);
    const auto far = addFace({file, drive, tilted(0.0f, 7), std::nullopt, 0, 43});
    const auto bo = addPerson("Bo");
    const auto others = decided(bo, 2, {}, 0.9);

    EXPECT_EQ(catalog->sort(person), (Catalog::SortCounts{0, 2}));
    for (const auto face : {automatic, loose}) {
        const auto placed = placement(face);
        EXPECT_EQ(placed.person, person);
        EXPECT_EQ(placed.state, 0);
        EXPECT_NEAR(*placed.score, 0.4667, 1e-3);
        EXPECT_FALSE(placed.cluster);
    }
    EXPECT_EQ(placement(far).cluster, 43);
    EXPECT_EQ(placement(others).person, bo);
    EXPECT_EQ(placement(others).state, 2);
}

TEST_F(PersonSort, AWellKnownPersonTakesCloseFacesAutomatically) {
    for (float s : {0.60f, 0.50f, 0.45f, 0.42f, 0.40f}) confirmed(s);
    const auto suggested = decided(person, 0, {}, 0.4);
    EXPECT_EQ(catalog->sort(person), (Catalog::SortCounts{1, 0}));
    EXPECT_EQ(placement(suggested).state, 2);
    EXPECT_NEAR(*placement(suggested).score, 0.5167, 1e-3);
}

TEST_F(PersonSort, AFaceRejectedForThePersonIsNeverMatchedAgain) {
    for (float s : {0.9f, 0.9f, 0.9f}) confirmed(s);
    const auto refused = decided(std::nullopt, 0, 42);
    reject(refused, person);
    const auto refusedSuggestion = decided(person, 0, {}, 0.9);
    reject(refusedSuggestion, person);

    EXPECT_EQ(catalog->sort(person), (Catalog::SortCounts{0, 0}));
    EXPECT_FALSE(placement(refused).person);
    EXPECT_EQ(placement(refused).cluster, 42);
    EXPECT_EQ(placement(refusedSuggestion).person, person);
    EXPECT_EQ(placement(refusedSuggestion).score, 0.9);
}

TEST_F(PersonSort, ARejectedLookAlikeVetoesTheMatch) {
    for (float s : {0.52f, 0.52f, 0.52f}) confirmed(s);
    const auto suggested = decided(person, 0, {}, 0.52);
    // A refused face that lies nearer the decided face than the person does.
    const auto refused = addFace({file, drive, tilted(0.6f, 300), std::nullopt, 0, 9});
    reject(refused, person);
    catalog->sort(person);
    EXPECT_FALSE(placement(suggested).person);
}

TEST_F(PersonSort, OnlyTheBestConfirmedFacesByQualityAreCompared) {
    const auto suggested = decided(person, 0, {}, 0.9);
    // The limit's worth of good crops that look nothing like the face, and below
    // them in quality a hundred close ones that the sort must not see.
    for (int i = 0; i < Catalog::sortConfirmedLimit; ++i) confirmed(0.0f, 0.9);
    for (int i = 0; i < 100; ++i) confirmed(0.9f, 0.1);
    catalog->sort(person);
    EXPECT_FALSE(placement(suggested).person);

    execute("UPDATE faces SET quality = 1.0 - quality WHERE state = 1");
    execute("UPDATE faces SET person_id = ?, state = 0, cluster = NULL WHERE id = ?", {person, suggested});
    EXPECT_EQ(catalog->sort(person), (Catalog::SortCounts{1, 0}));
    EXPECT_EQ(placement(suggested).state, 2);
}

} // namespace
} // namespace pebblenook::test
