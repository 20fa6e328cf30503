#include "PebblenookCore/CLIP/CLIPError.hpp"
#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/CLIP/ModelPicture.hpp"

#include "Support/SolidPicture.hpp"
#include "Support/TempDirectory.hpp"
#include "Support/VectorModelFiles.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

namespace pebblenook::test {
namespace {

class CLIPModelTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-clip"};
    std::filesystem::path models = dir / "models";

    std::shared_ptr<CLIPModel> installed() {
        installVectorModels(models, vectorModels::imageText);
        return CLIPModel::shared(models);
    }
};

// The first values of a vector, the rest checked to be zero.
std::vector<float> head(const std::vector<float>& vector, std::size_t count = 3) {
    for (std::size_t i = count; i < vector.size(); ++i) EXPECT_EQ(vector[i], 0.0f) << "value " << i;
    return std::vector<float>(vector.begin(), vector.begin() + std::ptrdiff_t(std::min(count, vector.size())));
}

void expectNear(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << "value " << i;
}

// Blue bands left and right of a red centre square, as a 1920 x 1080 frame.
platform::Picture bandedFrame() {
    auto picture = solidPicture(1920, 1080, 0, 0, 255);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 420; x < 1500; ++x) {
            auto* pixel = &picture.rgb[(std::size_t(y) * 1920 + std::size_t(x)) * 3];
            pixel[0] = 255;
            pixel[2] = 0;
        }
    }
    return picture;
}

TEST_F(CLIPModelTest, ReadsItsShapesFromTheModelFiles) {
    const auto model = installed();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->imageSize(), 8);
    EXPECT_EQ(model->contextLength(), 77);
    EXPECT_EQ(model->dims(), 512);
    EXPECT_EQ(model->modelId(), "mobileclip-s0");
    EXPECT_EQ(CLIPModel::shared(models), model) << "loaded once";
}

TEST_F(CLIPModelTest, AWidePictureIsCroppedToItsCentredSquare) {
    EXPECT_EQ(ModelPicture::crop(1920, 1080, 8, 8), (ModelPicture::Crop{420, 0, 1080, 1080}));
    EXPECT_EQ(ModelPicture::crop(1080, 1920, 8, 8), (ModelPicture::Crop{0, 420, 1080, 1080}));
    EXPECT_EQ(ModelPicture::crop(300, 300, 8, 8), (ModelPicture::Crop{0, 0, 300, 300}));

    const auto tensor = ModelPicture::tensor(bandedFrame(), 8, 8);
    EXPECT_EQ(tensor.shape, (std::vector<int>{1, 3, 8, 8}));
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(tensor.values[i], 255.0f) << "red plane at " << i;
        ASSERT_EQ(tensor.values[64 + i], 0.0f) << "green plane at " << i;
        ASSERT_EQ(tensor.values[128 + i], 0.0f) << "blue plane at " << i;
    }

    const auto model = installed();
    ASSERT_NE(model, nullptr);
    const auto vector = model->embed(bandedFrame());
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->size(), 512u);
    expectNear(head(*vector), {1, 0, 0});
}

TEST_F(CLIPModelTest, TextAndPictureVectorsAreUnitLengthInOneSpace) {
    const auto model = installed();
    ASSERT_NE(model, nullptr);
    const auto text = model->embed(std::string_view("Red and BLUE"));
    ASSERT_TRUE(text);
    expectNear(head(*text), {float(M_SQRT1_2), 0, float(M_SQRT1_2)});

    const auto picture = model->embed(solidPicture(40, 30, 0, 255, 0));
    ASSERT_TRUE(picture);
    expectNear(head(*picture), {0, 1, 0});
    // A text with none of the model's words gives zeros, which stay as they are.
    const auto none = model->embed(std::string_view("nothing here"));
    ASSERT_TRUE(none);
    expectNear(head(*none), {0, 0, 0});
}

TEST_F(CLIPModelTest, SeveralPicturesGiveTheirNormalisedSumAndFailuresAreSkipped) {
    const auto model = installed();
    ASSERT_NE(model, nullptr);
    const std::vector<platform::Picture> frames{solidPicture(16, 16, 255, 0, 0), platform::Picture{},
                                                solidPicture(16, 16, 0, 0, 255)};
    const auto sum = model->embed(std::span<const platform::Picture>(frames));
    ASSERT_TRUE(sum);
    expectNear(head(*sum), {float(M_SQRT1_2), 0, float(M_SQRT1_2)});

    const std::vector<platform::Picture> broken{platform::Picture{}, platform::Picture{}};
    EXPECT_FALSE(model->embed(std::span<const platform::Picture>(broken)));
    EXPECT_FALSE(model->embed(std::span<const platform::Picture>()));
}

// The application starts loading the model on a pool thread as it launches; quitting at
// once must neither destroy what the load uses under it (the models, OpenCV's own objects)
// nor hang (the sanitizers watch the exit, in a child process).
TEST_F(CLIPModelTest, QuittingWhileTheModelLoadsLeavesTheLoaderAlone) {
    // A child started afresh: earlier tests leave threads that a plain fork would copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    installVectorModels(models, vectorModels::imageText);
    EXPECT_EXIT(
        {
            // A hang at exit ends the child, and fails the test, instead of holding the run.
            ::alarm(120);
            (void)CLIPModel::shared(dir / "none");
            std::latch started(1);
            std::thread([this, &started] {
                started.count_down();
                (void)CLIPModel::shared(models);
                // Stays, as a pool thread does: a thread that ends while the leak check runs
                // is not searched, and what it frees last would count as leaked.
                std::latch(1).wait();
            }).detach();
            started.wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CLIPModelTest, AnyMissingOrBrokenFileLeavesTheModelAbsent) {
    for (const auto& name : {"mobileclip_s0_image.onnx", "mobileclip_s0_text.onnx", "bpe_simple_vocab_16e6.txt"}) {
        const auto folder = dir / ("without-" + std::string(name));
        installVectorModels(folder, vectorModels::imageText);
        std::filesystem::remove(folder / name);
        EXPECT_EQ(CLIPModel::shared(folder), nullptr) << name;
        EXPECT_FALSE(CLIPModel::isAvailable(folder)) << name;
    }
    const auto damaged = dir / "damaged";
    installVectorModels(damaged, vectorModels::imageText);
    std::filesystem::resize_file(damaged / "mobileclip_s0_text.onnx", 100);
    EXPECT_EQ(CLIPModel::shared(damaged), nullptr);
}

TEST_F(CLIPModelTest, AnImageEncoderWithoutAPictureInputIsABadModel) {
    installVectorModels(models, vectorModels::imageText | vectorModels::sentence);
    try {
        CLIPModel(models / "sentence_en.onnx", models / "mobileclip_s0_text.onnx", models / "bpe_simple_vocab_16e6.txt");
        FAIL() << "loaded";
    } catch (const CLIPError& error) {
        EXPECT_STREQ(error.what(), "image encoder has no image input");
    }
}

TEST_F(CLIPModelTest, InstalledFilesAreFoundAfterAReset) {
    EXPECT_EQ(CLIPModel::shared(models), nullptr);
    installVectorModels(models, vectorModels::imageText);
    EXPECT_EQ(CLIPModel::shared(models), nullptr) << "looked for once";
    CLIPModel::reset();
    EXPECT_NE(CLIPModel::shared(models), nullptr);
}

} // namespace
} // namespace pebblenook::test
