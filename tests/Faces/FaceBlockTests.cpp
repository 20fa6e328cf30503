#include "PebblenookCore/Faces/FaceBlock.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace pebblenook::test {
namespace {

std::vector<std::vector<float>> randomVectors(std::size_t count, std::mt19937& random) {
    std::normal_distribution<float> normal(0.0f, 0.05f);
    std::vector<std::vector<float>> out(count, std::vector<float>(FaceIndex::dimensions));
    for (auto& vector : out) {
        for (float& value : vector) value = normal(random);
    }
    return out;
}

std::vector<const float*> pointers(const std::vector<std::vector<float>>& vectors) {
    std::vector<const float*> out;
    for (const auto& vector : vectors) out.push_back(vector.data());
    return out;
}

std::vector<FaceBlock::Kernel> kernelsHere() {
    std::vector<FaceBlock::Kernel> out;
    for (auto kernel : {FaceBlock::Kernel::portable, FaceBlock::Kernel::avx2}) {
        if (FaceBlock::runs(kernel)) out.push_back(kernel);
    }
    return out;
}

// Counts around the group of 16 packed vectors, the tiles of 2 and 6 faces and the
// block of 48 faces, where a blocked product goes wrong first.
TEST(FaceBlock, EverySimilarityEqualsThePairwiseDotToTheBit) {
    std::mt19937 random(11);
    for (const std::size_t packedCount : {1u, 15u, 16u, 17u, 40u}) {
        const auto packedVectors = randomVectors(packedCount, random);
        const FaceBlock block(pointers(packedVectors));
        ASSERT_EQ(block.size(), packedCount);
        for (const std::size_t faceCount : {1u, 2u, 5u, 7u, 47u, 49u, 101u}) {
            const auto faceVectors = randomVectors(faceCount, random);
            const auto faces = pointers(faceVectors);
            for (const auto kernel : kernelsHere()) {
                std::vector<float> out(faceCount * packedCount, -9.0f);
                block.similarities(faces, out, kernel);
                for (std::size_t f = 0; f < faceCount; ++f) {
                    for (std::size_t k = 0; k < packedCount; ++k) {
                        ASSERT_EQ(out[f * packedCount + k], FaceIndex::dot(faces[f], packedVectors[k].data()))
                            << "kernel " << int(kernel) << ", " << packedCount << " packed, face " << f << " of "
                            << faceCount << ", vector " << k;
                    }
                }
            }
        }
    }
}

// The equality above means something only if another order of summing gives
// other values for such vectors.
TEST(FaceBlock, SummingInAnotherOrderWouldDifferForTheseVectors) {
    std::mt19937 random(11);
    const auto vectors = randomVectors(40, random);
    int differing = 0;
    for (std::size_t k = 1; k < vectors.size(); ++k) {
        float plain = 0;
        for (std::size_t d = 0; d < FaceIndex::dimensions; ++d) plain += vectors[0][d] * vectors[k][d];
        differing += plain != FaceIndex::dot(vectors[0].data(), vectors[k].data());
    }
    EXPECT_GT(differing, 10);
}

TEST(FaceBlock, AnEmptyBlockScoresNothingAndTooSmallAnOutputIsRefused) {
    std::mt19937 random(3);
    const auto vectors = randomVectors(3, random);
    const auto faces = pointers(vectors);

    const FaceBlock empty(std::span<const float* const>{});
    std::vector<float> none;
    EXPECT_NO_THROW(empty.similarities(faces, none));

    const FaceBlock block(faces);
    std::vector<float> small(8);
    EXPECT_THROW(block.similarities(faces, small), std::invalid_argument);
}

} // namespace
} // namespace pebblenook::test
