#include "PebblenookCore/Faces/FaceCollector.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include "Faces/FaceModelFiles.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pebblenook::test {
namespace {

using platform::Picture;

// A 512-value vector with the given weights on the first axes.
std::vector<float> axes(std::initializer_list<float> weights) {
    std::vector<float> vector(512, 0);
    std::size_t i = 0;
    for (const auto weight : weights) vector[i++] = weight;
    return vector;
}

FoundFace face(std::vector<float> vector, float quality, double t) {
    FoundFace found;
    found.vector = std::move(vector);
    found.quality = quality;
    found.t = t;
    return found;
}

// The collector's rules alone: the engine is never called by merge().
class FaceCollectorMerge : public ::testing::Test {
protected:
    FaceCollector collector{nullptr};
};

TEST_F(FaceCollectorMerge, ABetterSightingReplacesItsEntryButKeepsTheFirstTime) {
    collector.merge({face(axes({1}), 0.4f, 1)});
    collector.merge(std::vector<FoundFace>{});
    ASSERT_EQ(collector.found().size(), 1u);

    collector.merge({face(axes({0.8f, 0.6f}), 0.7f, 5)});
    ASSERT_EQ(collector.found().size(), 1u);
    EXPECT_EQ(collector.found()[0].t, 1);
    EXPECT_FLOAT_EQ(collector.found()[0].quality, 0.7f);
    EXPECT_FLOAT_EQ(collector.found()[0].vector[1], 0.6f);

    // Equal quality is no improvement: the earlier sighting stays whole.
    collector.merge({face(axes({0, 1}), 0.7f, 9)});
    ASSERT_EQ(collector.found().size(), 1u);
    EXPECT_FLOAT_EQ(collector.found()[0].vector[1], 0.6f);
    EXPECT_EQ(collector.found()[0].t, 1);
}

TEST_F(FaceCollectorMerge, EqualProductsGoToTheLaterEntryAndJustBelowTheThresholdIsNew) {
    collector.merge({face(axes({1}), 0.5f, 1), face(axes({0, 1}), 0.5f, 2)});
    ASSERT_EQ(collector.found().size(), 2u);

    const float rest = std::sqrt(1 - 2 * 0.62f * 0.62f);
    collector.merge({face(axes({0.62f, 0.62f, rest}), 0.9f, 3)});
    ASSERT_EQ(collector.found().size(), 2u);
    EXPECT_FLOAT_EQ(collector.found()[0].quality, 0.5f);
    EXPECT_FLOAT_EQ(collector.found()[1].quality, 0.9f);
    EXPECT_EQ(collector.found()[1].t, 2);

    collector.merge({face(axes({0.549f, 0, 0, std::sqrt(1 - 0.549f * 0.549f)}), 0.9f, 4)});
    ASSERT_EQ(collector.found().size(), 3u);
    EXPECT_EQ(collector.found()[2].t, 4);
}

TEST_F(FaceCollectorMerge, KeepsAtMost24FacesButStillImprovesThem) {
    for (std::size_t i = 0; i < 30; ++i) {
        auto vector = axes({});
        vector[i] = 1;
        collector.merge({face(std::move(vector), 0.3f, double(i))});
    }
    ASSERT_EQ(collector.found().size(), FaceCollector::maxFaces);
    EXPECT_EQ(collector.found().back().t, 23);

    auto better = axes({});
    better[23] = 1;
    collector.merge({face(std::move(better), 0.8f, 40)});
    ASSERT_EQ(collector.found().size(), FaceCollector::maxFaces);
    EXPECT_FLOAT_EQ(collector.found().back().quality, 0.8f);
    EXPECT_EQ(collector.found().back().t, 23);
}

// Frames read by the tiny test models: a bright red block filling one 32-pixel
// cell is a face, its surroundings tell people apart.
class FaceCollectorFrames : public ::testing::Test {
protected:
    static inline std::unique_ptr<TempDirectory> made;

    static void SetUpTestSuite() {
        made = std::make_unique<TempDirectory>("pebblenook-face-collector");
        writeFaceModels(made->path() / "faces-v1");
    }
    static void TearDownTestSuite() { made.reset(); }

    static std::shared_ptr<FaceEngine> engine() {
        const auto folder = made->path() / "faces-v1";
        // The cross-check off: the test models find blocks, not people.
        return std::make_shared<FaceEngine>(folder / FaceModel::detectorFile, folder / FaceModel::recognizerFile,
                                            FaceEngine::Switches{true, false});
    }

    // A 640 x 480 frame of one colour with a red block in the cell at row 5, column 7.
    static Picture frame(std::uint8_t red, std::uint8_t backgroundGreenBlue, bool withFace = true) {
        Picture picture{640, 480, {}};
        picture.rgb.reserve(640 * 480 * 3);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const bool block = withFace && x >= 7 * 32 && x < 8 * 32 && y >= 5 * 32 && y < 6 * 32;
                if (block) {
                    picture.rgb.insert(picture.rgb.end(), {red, 0, 0});
                } else {
                    picture.rgb.insert(picture.rgb.end(), {0, backgroundGreenBlue, backgroundGreenBlue});
                }
            }
        }
        return picture;
    }
};

TEST_F(FaceCollectorFrames, OnePersonOverManyFramesIsOneEntryFromTheBestFrame) {
    const auto shared = engine();
    FaceCollector collector(shared);
    collector.add(frame(0, 0, false), 0.5);
    EXPECT_TRUE(collector.found().empty());

    const std::uint8_t reds[] = {200, 215, 230, 245, 255, 240, 225, 210, 205, 200};
    float best = 0;
    for (std::size_t i = 0; i < std::size(reds); ++i) {
        FaceCollector single(shared);
        single.add(frame(reds[i], 0), 0);
        ASSERT_EQ(single.found().size(), 1u) << "frame " << i;
        if (i == 4) best = single.found()[0].quality;
        collector.add(frame(reds[i], 0), 2.5 + 2.0 * double(i));
    }
    ASSERT_EQ(collector.found().size(), 1u);
    EXPECT_EQ(collector.found()[0].t, 2.5);
    EXPECT_FLOAT_EQ(collector.found()[0].quality, best);
    EXPECT_FLOAT_EQ(collector.found()[0].score, 1);
}

TEST_F(FaceCollectorFrames, DifferentPeopleKeepTheirOwnEntries) {
    FaceCollector collector(engine());
    collector.add(frame(255, 0), 1);
    collector.add(frame(255, 170), 3);
    collector.add(frame(250, 0), 5);
    ASSERT_EQ(collector.found().size(), 2u);
    EXPECT_EQ(collector.found()[0].t, 1);
    EXPECT_EQ(collector.found()[1].t, 3);

    // A picture the engine cannot read adds nothing and does not throw.
    collector.add(Picture{10, 10, {}}, 7);
    EXPECT_EQ(collector.found().size(), 2u);
}

} // namespace
} // namespace pebblenook::test
