#include "Faces/FaceRows.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/FaceMatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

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

// Hundreds of faces around the person's look and others', at spreads that reach
// every verdict, decided by the sort and by comparing each pair on its own.
class PersonSortAtScale : public FaceCatalog {
protected:
    struct Face {
        std::int64_t id = 0;
        std::vector<float> stored;  // as the index holds it, after the half-precision blob
        Placement placed;
        bool rejected = false;
        bool indexed = true;
    };

    std::mt19937 random{5};
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");
    std::int64_t person = addPerson("Ada");
    std::int64_t other = addPerson("Bo");
    std::vector<std::vector<float>> looks{unit(noise(1.0f)), unit(noise(1.0f)), unit(noise(1.0f))};
    std::vector<Face> faces;
    int vetoed = 0;
    int missed = 0;

    std::vector<float> noise(float size) {
        std::normal_distribution<float> normal(0.0f, size / std::sqrt(float(FaceIndex::dimensions)));
        std::vector<float> v(FaceIndex::dimensions);
        for (float& x : v) x = normal(random);
        return v;
    }
    static std::vector<float> unit(std::vector<float> v) {
        double sum = 0;
        for (float x : v) sum += double(x) * x;
        for (float& x : v) x = float(x / std::sqrt(sum));
        return v;
    }
    // A face of look `look` (0 is the person's) at a spread drawn from [low, high].
    std::vector<float> faceOf(std::size_t look, float low, float high) {
        auto v = noise(std::uniform_real_distribution<float>(low, high)(random));
        for (std::size_t d = 0; d < v.size(); ++d) v[d] += looks[look][d];
        return unit(v);
    }
    Face& add(FaceRow row) {
        row.fileId = file;
        row.driveId = drive;
        const auto id = addFace(row);
        faces.push_back({id, *FaceIndex::decode(FaceIndex::encode(row.vector)),
                         {row.person, row.state, row.cluster, row.score}, false, row.model == "auraface-v1"});
        return faces.back();
    }

    // The decision of every face, each similarity a dot of one pair.
    Catalog::SortCounts expected() {
        std::vector<const Face*> confirmed;
        std::vector<const Face*> refused;
        for (const auto& face : faces) {
            if (face.indexed && face.placed.person == person && face.placed.state == 1) confirmed.push_back(&face);
            if (face.indexed && face.rejected) refused.push_back(&face);
        }
        Catalog::SortCounts counts;
        for (auto& face : faces) {
            const bool open = face.placed.person == person && face.placed.state != 1;
            if (!face.indexed || face.rejected || !(open || !face.placed.person)) continue;
            std::vector<float> closest;
            for (const auto* c : confirmed) closest.push_back(FaceIndex::dot(face.stored.data(), c->stored.data()));
            std::sort(closest.begin(), closest.end(), std::greater<>());
            closest.resize(std::min<std::size_t>(closest.size(), 5));
            float closestNo = -1;
            for (const auto* r : refused) {
                closestNo = std::max(closestNo, FaceIndex::dot(face.stored.data(), r->stored.data()));
            }
            const auto verdict = FaceMatch::verdict(closest, int(confirmed.size()), closestNo);
            vetoed += !verdict && FaceMatch::verdict(closest, int(confirmed.size()), -1);
            missed += !verdict;
            if (verdict) {
                face.placed = {person, verdict->state, std::nullopt, double(verdict->score)};
                ++(verdict->state == 2 ? counts.sure : counts.maybe);
            } else if (open) {
                face.placed = {std::nullopt, 0, face.id, std::nullopt};
            }
        }
        return counts;
    }

    void expectPlacedAsExpected() {
        for (const auto& face : faces) {
            const auto placed = placement(face.id);
            ASSERT_EQ(placed.person, face.placed.person) << "face " << face.id;
            ASSERT_EQ(placed.state, face.placed.state) << "face " << face.id;
            ASSERT_EQ(placed.cluster, face.placed.cluster) << "face " << face.id;
            ASSERT_EQ(placed.score, face.placed.score) << "face " << face.id;
        }
    }
};

TEST_F(PersonSortAtScale, DecidesEveryFaceAsComparingPairByPairWould) {
    std::uniform_real_distribution<double> quality(0.1, 0.9);
    for (int i = 0; i < 150; ++i) add({0, 0, faceOf(0, 0.8f, 1.0f), person, 1, {}, {}, 0.5, quality(random)});
    for (int i = 0; i < 450; ++i) {
        const std::size_t look = i % 5 < 3 ? 0 : std::size_t(1 + i % 2);
        const auto group = i % 3 ? std::optional<std::int64_t>(1000 + i % 7) : std::nullopt;
        add({0, 0, faceOf(look, 0.4f, 2.2f), std::nullopt, 0, group});
    }
    for (int i = 0; i < 100; ++i) {
        add({0, 0, faceOf(i % 4 ? 0 : 1, 0.4f, 2.2f), person, i % 2 ? 2 : 0, {}, {}, 0.5, 0.5, 0.5});
    }
    for (int i = 0; i < 20; ++i) add({0, 0, faceOf(0, 0.5f, 0.6f), other, 2, {}, {}, 0.5, 0.5, 0.7});
    // Another model's faces are not the index's, however alike.
    for (int i = 0; i < 10; ++i) add({0, 0, faceOf(0, 0.5f, 0.6f), std::nullopt, 0, 7, {}, 0.5, 0.5, {}, "other-v0"});
    // Refused look-alikes, close enough to the person's look to veto some matches.
    for (std::size_t i = 150; i < faces.size(); i += 23) {
        faces[i].rejected = true;
        reject(faces[i].id, person);
    }
    for (int i = 0; i < 8; ++i) {
        auto& refused = add({0, 0, faceOf(0, 0.7f, 0.9f), std::nullopt, 0, 9});
        refused.rejected = true;
        reject(refused.id, person);
    }

    const auto counts = expected();
    ASSERT_GT(counts.sure, 20);
    ASSERT_GT(counts.maybe, 20);
    ASSERT_GT(vetoed, 5);
    ASSERT_GT(missed, 20);
    EXPECT_EQ(catalog->sort(person), counts);
    expectPlacedAsExpected();
}

TEST_F(PersonSortAtScale, AgainWritesOnlyTheRowsItChanges) {
    for (int i = 0; i < 40; ++i) add({0, 0, faceOf(0, 0.8f, 1.0f), person, 1});
    for (int i = 0; i < 200; ++i) add({0, 0, faceOf(i % 3 ? 0 : 1, 0.4f, 2.2f), std::nullopt, 0, 5});
    const auto counts = expected();
    ASSERT_EQ(catalog->sort(person), counts);

    // A matched face that somehow kept a group, and one whose score cannot be read.
    const auto scored = [](const Face& f) { return f.placed.score.has_value(); };
    const auto matched = std::find_if(faces.begin(), faces.end(), scored);
    ASSERT_NE(matched, faces.end());
    const auto unreadable = std::find_if(std::next(matched), faces.end(), scored);
    ASSERT_NE(unreadable, faces.end());
    execute("UPDATE faces SET cluster = 99 WHERE id = ?", {matched->id});
    execute("UPDATE faces SET score = 'high' WHERE id = ?", {unreadable->id});
    execute("CREATE TABLE written (id INTEGER)");
    execute("CREATE TRIGGER note_write AFTER UPDATE ON faces BEGIN INSERT INTO written VALUES (new.id); END");

    EXPECT_EQ(catalog->sort(person), counts);
    expectPlacedAsExpected();
    EXPECT_EQ(count("SELECT count(*) FROM written"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM written WHERE id IN (" + std::to_string(matched->id) + ", " +
                    std::to_string(unreadable->id) + ")"),
              2);
}

} // namespace
} // namespace pebblenook::test
