#include "PebblenookCore/Faces/FaceModel.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

TEST(FaceModelFiles, InstalledWhenBothModelsAreInTheFaceModelsFolder) {
    TempDirectory dir{"pebblenook-models"};
    ScopedEnvironment noOverride("PEBBLENOOK_FACE_MODELS", nullptr);
    const auto models = dir.path() / "models";
    EXPECT_EQ(FaceModel::dir(models), models / "faces-v1");
    EXPECT_FALSE(FaceModel::isInstalled(models));
    dir.write("models/faces-v1/face_detector.onnx", "onnx");
    EXPECT_FALSE(FaceModel::isInstalled(models));
    dir.write("models/faces-v1/face_recognizer.onnx", "onnx");
    EXPECT_TRUE(FaceModel::isInstalled(models));
}

TEST(FaceModelFiles, TheEnvironmentNamesAnotherFolderAndAnEmptyValueIsIgnored) {
    TempDirectory dir{"pebblenook-models"};
    const auto models = dir.path() / "models";
    dir.write("mine/face_detector.onnx", "onnx");
    dir.write("mine/face_recognizer.onnx", "onnx");
    {
        ScopedEnvironment folder("PEBBLENOOK_FACE_MODELS", (dir.path() / "mine").c_str());
        EXPECT_EQ(FaceModel::dir(models), dir.path() / "mine");
        EXPECT_TRUE(FaceModel::isInstalled(models));
    }
    ScopedEnvironment blank("PEBBLENOOK_FACE_MODELS", "");
    EXPECT_EQ(FaceModel::dir(models), models / "faces-v1");
    EXPECT_FALSE(FaceModel::isInstalled(models));
}

} // namespace
} // namespace pebblenook::test
