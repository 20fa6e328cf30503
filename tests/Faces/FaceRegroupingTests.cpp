#include "Faces/FaceRows.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/FaceRegrouping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace pebblenook::test {
namespace {

std::vector<float> unit(std::initializer_list<float> leading) {
    std::vector<float> v(FaceIndex::dimensions, 0.0f);
    std::copy(leading.begin(), leading.end(), v.begin());
    return v;
}

class FaceRegroupingTest : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");

    std::int64_t unnamed(const std::vector<float>& vector, std::optional<std::int64_t> cluster = {}) {
        return addFace({file, drive, vector, std::nullopt, 0, cluster});
    }
    std::map<std::int64_t, std::optional<std::int64_t>> clusters() {
        return catalog->pool().read([](Connection& db) {
            std::map<std::int64_t, std::optional<std::int64_t>> out;
            db.forEach("SELECT id, cluster FROM faces", {},
                       [&](const Row& row) { out[row.get<std::int64_t>("id")] = row.optional<std::int64_t>("cluster"); });
            return out;
        });
    }
};

// sim(A,B) = 0.6, sim(A,C) = 0.3, sim(B,C) = 0.55: C sees B's group, but its mean over A and B is 0.425.
struct Example {
    std::vector<float> a = unit({1.0f});
    std::vector<float> b = unit({0.6f, 0.8f});
    std::vector<float> c = unit({0.3f, 0.4625f, std::sqrt(1.0f - 0.09f - 0.4625f * 0.4625f)});
};

TEST_F(FaceRegroupingTest, TheThreeFaceExampleGivesOneGroupAndMarksTheRegroupingDone) {
    const Example example;
    const auto a = unnamed(example.a, 900);
    const auto b = unnamed(example.b, 901);
    const auto c = unnamed(example.c, 902);
    const auto ada = addPerson("Ada");
    const auto named = addFace({file, drive, example.b, ada, 1});
    EXPECT_TRUE(catalog->facesNeedRegrouping());

    EXPECT_EQ(catalog->regroupUnnamedFaces(), 1);
    const auto after = clusters();
    EXPECT_EQ(after.at(a), a);
    EXPECT_EQ(after.at(b), a);
    EXPECT_EQ(after.at(c), c);
    EXPECT_FALSE(after.at(named));  // people play no part
    EXPECT_EQ(placement(named).person, ada);
    EXPECT_EQ(catalog->setting("faces_grouping"), "2");
    EXPECT_FALSE(catalog->facesNeedRegrouping());
}

TEST_F(FaceRegroupingTest, ACancelledRegroupingWritesNothing) {
    const Example example;
    unnamed(example.a, 900);
    unnamed(example.b, 901);
    const auto before = clusters();

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(catalog->regroupUnnamedFaces(stop.get_token()), 0);
    EXPECT_EQ(clusters(), before);
    EXPECT_FALSE(catalog->setting("faces_grouping"));
    EXPECT_TRUE(catalog->facesNeedRegrouping());
}

// Placing goes on while the regrouping works on its snapshot: a face placed then joins
// a group as it was before the regrouping writes.
TEST_F(FaceRegroupingTest, AFacePlacedWhileTheRegroupingWorksEndsInTheRewrittenGroups) {
    // An older reader grouped A and B, which are not alike (0.3).
    const auto a = unnamed(unit({1.0f}));
    execute("UPDATE faces SET cluster = ? WHERE id = ?", {a, a});
    const auto b = unnamed(unit({0.3f, std::sqrt(0.91f)}), a);
    const auto plan = catalog->planRegrouping();
    ASSERT_TRUE(plan);

    // New's look-alike is B (0.9); A is a stranger to it (0.3). Against the old groups
    // it joins A and B's group.
    const float y = 0.81f / std::sqrt(0.91f);
    const auto vector = unit({0.3f, y, std::sqrt(1.0f - 0.09f - y * y)});
    const auto fresh = unnamed(vector);
    catalog->place(fresh, vector);
    ASSERT_EQ(placement(fresh).cluster, a);

    EXPECT_EQ(catalog->applyRegrouping(*plan), 0);
    const auto after = clusters();
    EXPECT_EQ(after.at(a), a);
    EXPECT_EQ(after.at(b), b);
    EXPECT_EQ(after.at(fresh), b) << "with its look-alike, not left with the stranger";
    EXPECT_FALSE(catalog->facesNeedRegrouping());
}

TEST(FaceRegroupingRule, EqualMeansKeepTheLowerGroupAndAStopGivesNoGroups) {
    // Two unrelated founders, then a face 0.6 alike to each: equal means, the lower id wins.
    const auto x = unit({0.6f, 0.6f, std::sqrt(1.0f - 0.72f)});
    const std::vector<std::int64_t> ids{10, 20, 30, 40};
    std::vector<float> matrix;
    for (const auto& v : {unit({1.0f}), unit({0.0f, 1.0f}), x, unit({0.0f, 0.0f, 0.0f, 1.0f})}) {
        matrix.insert(matrix.end(), v.begin(), v.end());
    }
    EXPECT_EQ(FaceRegrouping::groups(ids, matrix), (std::vector<std::int64_t>{10, 20, 10, 40}));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(FaceRegrouping::groups(ids, matrix, stop.get_token()));
    EXPECT_THROW(FaceRegrouping::groups(ids, std::span(matrix).first(100)), std::invalid_argument);
}

TEST_F(FaceRegroupingTest, FacesOutsideTheIndexKeepTheirGroupAndTakePartInNothing) {
    const Example example;
    const auto a = unnamed(example.a, 900);
    auto other = FaceRow{file, drive, example.a, std::nullopt, 0, 77};
    other.model = "other-model";
    const auto foreign = addFace(other);
    const auto damaged = unnamed(example.a, 78);
    execute("UPDATE faces SET vector = zeroblob(10) WHERE id = ?", {damaged});

    EXPECT_EQ(catalog->regroupUnnamedFaces(), 0);
    const auto after = clusters();
    EXPECT_EQ(after.at(a), a);
    EXPECT_EQ(after.at(foreign), 77);
    EXPECT_EQ(after.at(damaged), 78);
}

// Faces of a few identities, each about 0.6 alike to its own kind, so that groups
// form, split and compete over several blocks of the rebuild.
std::vector<std::vector<float>> lookAlikes(int count, int identities, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(float(FaceIndex::dimensions)));
    const auto normalised = [](std::vector<float> v) {
        float sum = 0;
        for (float x : v) sum += x * x;
        for (float& x : v) x /= std::sqrt(sum);
        return v;
    };
    std::vector<std::vector<float>> centres;
    for (int i = 0; i < identities; ++i) {
        std::vector<float> v(FaceIndex::dimensions);
        for (float& x : v) x = normal(random);
        centres.push_back(normalised(v));
    }
    std::vector<std::vector<float>> faces;
    for (int i = 0; i < count; ++i) {
        auto v = centres[std::size_t(i % identities)];
        for (float& x : v) x += 0.8f * normal(random);
        faces.push_back(normalised(v));
    }
    return faces;
}

TEST_F(FaceRegroupingTest, RegroupingGivesWhatPlacingTheFacesInIdOrderGives) {
    std::vector<std::int64_t> ids;
    std::vector<std::vector<float>> stored;
    for (const auto& v : lookAlikes(150, 12, 7)) {
        ids.push_back(unnamed(v));
        stored.push_back(*FaceIndex::decode(FaceIndex::encode(v)));  // as the table holds it
    }
    for (std::size_t i = 0; i < ids.size(); ++i) catalog->place(ids[i], stored[i]);
    const auto placed = clusters();
    std::map<std::int64_t, int> sizes;
    for (const auto& [id, group] : placed) ++sizes[*group];
    int shared = 0;
    for (const auto& [group, size] : sizes) shared += size >= 2;
    ASSERT_GT(shared, 1);
    ASSERT_LT(sizes.size(), ids.size());

    execute("UPDATE faces SET cluster = NULL");
    EXPECT_EQ(catalog->regroupUnnamedFaces(), shared);
    EXPECT_EQ(clusters(), placed);
}

TEST_F(FaceRegroupingTest, ReReadingSendsBackOnlyPicturesWithoutAnswers) {
    const auto ada = addPerson("Ada");
    const auto confirmed = addFile(drive, "confirmed.jpg");
    const auto refused = addFile(drive, "refused.jpg");
    const auto open = addFile(drive, "open.jpg");
    const auto clip = addFile(drive, "clip.mp4");
    const auto skipped = addFile(drive, "empty.png");
    const auto document = addFile(drive, "notes.txt");
    execute("UPDATE files SET pass_faces = 1");
    execute("UPDATE files SET pass_faces = 2 WHERE id IN (?, ?)", {skipped, document});
    addFace({confirmed, drive, tilted(1.0f, 1), ada, 1});
    addFace({confirmed, drive, tilted(1.0f, 1), ada, 0});
    reject(addFace({refused, drive, tilted(1.0f, 1)}), ada);
    addFace({open, drive, tilted(1.0f, 1), ada, 2});
    addFace({clip, drive, tilted(1.0f, 1), std::nullopt, 0, 5});

    EXPECT_EQ(catalog->relookUnansweredFaces(), 4);  // open, clip, skipped and a.jpg
    const auto pass = [&](std::int64_t id) {
        return count("SELECT pass_faces FROM files WHERE id = " + std::to_string(id));
    };
    EXPECT_EQ(pass(confirmed), 1);
    EXPECT_EQ(pass(refused), 1);
    EXPECT_EQ(pass(open), 0);
    EXPECT_EQ(pass(clip), 0);
    EXPECT_EQ(pass(skipped), 0);
    EXPECT_EQ(pass(document), 2);
    EXPECT_EQ(catalog->setting("faces_reader"), "2");
    EXPECT_FALSE(catalog->facesNeedRelook());
}

TEST_F(FaceRegroupingTest, TheUpgradeWithoutFacesOnlyMarksItsStepsDone) {
    catalog->upgradeFaceGroupsIfNeeded();
    EXPECT_EQ(catalog->setting("faces_reader"), "2");
    EXPECT_EQ(catalog->setting("faces_grouping"), "2");
    EXPECT_EQ(count("SELECT count(*) FROM faces"), 0);
}

TEST_F(FaceRegroupingTest, TheUpgradeRegroupsAndSortsEveryoneOnce) {
    const Example example;
    const auto a = unnamed(example.a, 900);
    const auto b = unnamed(example.b, 901);
    const auto hidden = addPerson("", true);
    addFace({file, drive, tilted(0.2f, 3), hidden, 1});
    const auto stale = addFace({file, drive, example.a, hidden, 0, std::nullopt, std::nullopt, 0.5, 0.5, 0.9});

    catalog->upgradeFaceGroupsIfNeeded();
    EXPECT_EQ(placement(a).cluster, a);
    EXPECT_EQ(placement(b).cluster, a);
    // The hidden person's suggestion no longer qualifies: it leaves to a group of its own.
    EXPECT_FALSE(placement(stale).person);
    EXPECT_EQ(placement(stale).cluster, stale);
    EXPECT_EQ(catalog->setting("faces_grouping"), "2");

    // Done once: new stale assignments are left alone by the next start.
    execute("UPDATE faces SET cluster = 901 WHERE id = ?", {b});
    execute("UPDATE faces SET person_id = ?, state = 0, score = 0.9, cluster = NULL WHERE id = ?", {hidden, stale});
    catalog->upgradeFaceGroupsIfNeeded();
    EXPECT_EQ(placement(b).cluster, 901);
    EXPECT_EQ(placement(stale).person, hidden);
}

} // namespace
} // namespace pebblenook::test
