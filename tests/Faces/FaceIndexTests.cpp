#include "PebblenookCore/Faces/FaceIndex.hpp"

#include "Faces/FaceRows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pebblenook::test {
namespace {

std::uint16_t halfOf(float value) {
    const auto blob = FaceIndex::encode(std::vector<float>{value});
    return std::uint16_t(blob[0] | (blob[1] << 8));
}

TEST(FaceVectorCodec, StoresHalfPrecisionLittleEndianRoundingToNearestEven) {
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    vector[0] = 1.0f;
    vector[1] = -0.25f;
    vector[2] = 0.1f;
    const auto blob = FaceIndex::encode(vector);
    ASSERT_EQ(blob.size(), 1024u);
    EXPECT_EQ((std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4)), (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0xB4}));
    const auto back = FaceIndex::decode(blob);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0], 1.0f);
    EXPECT_EQ((*back)[1], -0.25f);
    EXPECT_EQ((*back)[2], 0.0999755859375f);
    EXPECT_EQ((*back)[511], 0.0f);

    const struct {
        float value;
        std::uint16_t half;
    } cases[] = {
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},      // halfway: down to the even neighbour
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},  // halfway: up to the even neighbour
        {65504.0f, 0x7BFF},                          // the largest half
        {65520.0f, 0x7C00},                          // halfway past it: infinity
        {-1e9f, 0xFC00},
        {std::ldexp(1.0f, -24), 0x0001},  // the smallest subnormal
        {std::ldexp(1.0f, -26), 0x0000},
        {-0.0f, 0x8000},
    };
    for (const auto& c : cases) EXPECT_EQ(halfOf(c.value), c.half) << c.value;
    EXPECT_EQ(halfOf(std::numeric_limits<float>::quiet_NaN()) & 0x7C00, 0x7C00);

    std::vector<std::uint8_t> subnormal(1024, 0);
    subnormal[0] = 0x01;
    EXPECT_EQ((*FaceIndex::decode(subnormal))[0], std::ldexp(1.0f, -24));
}

TEST(FaceVectorCodec, OnlyBlobsOfExactly1024BytesDecode) {
    for (std::size_t size : {0u, 1022u, 1026u}) {
        EXPECT_FALSE(FaceIndex::decode(std::vector<std::uint8_t>(size, 0))) << size;
    }
    EXPECT_TRUE(FaceIndex::encode({}).empty());
}

class FaceIndexLoad : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");
    FaceIndex& index = catalog->faceIndex();

    void load() {
        catalog->pool().read([&](Connection& db) {
            const std::scoped_lock guard(index.lock);
            index.loadIfNeeded(db);
        });
    }
};

TEST_F(FaceIndexLoad, HoldsTheCurrentModelsWellFormedVectorsInIdOrder) {
    const auto a = addFace({file, drive, tilted(0.8f, 1)});
    addFace({file, drive, tilted(0.8f, 2), {}, 0, {}, {}, 0.5, 0.5, {}, "other-model"});
    const auto broken = addFace({file, drive, tilted(0.8f, 3)});
    execute("UPDATE faces SET vector = zeroblob(1022) WHERE id = ?", {broken});
    const auto b = addFace({file, drive, tilted(0.6f, 4)});

    index.append(99, tilted(1.0f, 1));  // not loaded yet: ignored
    load();
    EXPECT_TRUE(index.loaded);
    EXPECT_EQ(index.ids, (std::vector<std::int64_t>{a, b}));
    EXPECT_EQ(index.row.at(b), 1u);
    EXPECT_EQ(index.matrix.size(), 2u * 512u);

    const auto similarities = index.similarities(tilted(1.0f, 9));
    ASSERT_EQ(similarities.size(), 2u);
    EXPECT_NEAR(similarities[0], 0.8f, 1e-3);
    EXPECT_NEAR(similarities[1], 0.6f, 1e-3);
    EXPECT_TRUE(index.similarities(std::vector<float>(511, 0.0f)).empty());

    index.append(a, tilted(0.1f, 5));                 // already present: its row takes what the table now says
    index.append(500, std::vector<float>(511, 1.0f));  // wrong length
    EXPECT_EQ(index.ids.size(), 2u);
    EXPECT_NEAR(index.similarities(tilted(1.0f, 9))[0], 0.1f, 1e-6);
    index.append(500, tilted(0.3f, 5));
    EXPECT_EQ(index.ids.back(), 500);
    EXPECT_NEAR(index.similarities(tilted(1.0f, 9))[2], 0.3f, 1e-6);  // kept at full precision until reloaded

    index.reset();
    EXPECT_FALSE(index.loaded);
    EXPECT_TRUE(index.similarities(tilted(1.0f, 9)).empty());
    const auto c = addFace({file, drive, tilted(0.5f, 6)});
    load();
    EXPECT_EQ(index.ids, (std::vector<std::int64_t>{a, b, c}));
}

TEST_F(FaceIndexLoad, AFailedLoadLeavesTheIndexUnloaded) {
    addFace({file, drive, tilted(0.8f, 1)});
    execute("DROP TABLE face_rejects");
    execute("DROP TABLE faces");
    EXPECT_ANY_THROW(load());
    EXPECT_FALSE(index.loaded);
}

} // namespace
} // namespace pebblenook::test
