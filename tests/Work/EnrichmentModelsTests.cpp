/*
 * Tests how the models folder is inspected. EnrichmentModels::found reports three kinds, image
 * tags, image/text vectors and sentence vectors, each with the files it needs and a state of
 * missing, loaded or unusable. The liars script writes ONNX graphs whose declared output shapes
 * differ from what they compute. The tests check that such models are refused with a line in the
 * diagnostics log, and that the tag worker then settles pictures until a model that loads appears.
 * Model singletons are reset in SetUp and TearDown, so each lookup reads the folder afresh.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"
#include "PebblenookCore/Work/OnnxImageClassifier.hpp"
#include "PebblenookCore/Work/TagWorker.hpp"

#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/SolidPicture.hpp"
#include "Support/PythonScript.hpp"
#include "Support/VectorModelFiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using Found = EnrichmentModels::Found;
using ::testing::HasSubstr;

// Graphs that declare one output shape and compute another, as a model exported
// for other files would: a tag model that says 46 scores and gives 3, and a
// sentence model that says 16 tokens of 8 values and gives 2 of 8.
constexpr const char* liars = R"PY(
import os, sys
import numpy as np
from onnx import helper, numpy_helper, TensorProto

def save(nodes, inputs, outputs, weights, name):
    graph = helper.make_graph(nodes, "liar", inputs, outputs, weights)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(model.SerializeToString())

w = numpy_helper.from_array(np.eye(3, dtype=np.float32), "w")
save([helper.make_node("GlobalAveragePool", ["pixels"], ["pooled"]),
      helper.make_node("Flatten", ["pooled"], ["flat"]),
      helper.make_node("MatMul", ["flat", "w"], ["scores"])],
     [helper.make_tensor_value_info("pixels", TensorProto.FLOAT, [1, 3, 8, 8])],
     [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 46])], [w], "image_tags.onnx")
zero = numpy_helper.from_array(np.array([0.0], np.float32), "zero")
shape = numpy_helper.from_array(np.array([1, 2, 8], np.int64), "shape")
save([helper.make_node("Mul", ["attention_mask", "zero"], ["unused"]),
      helper.make_node("Add", ["input_ids", "unused"], ["used"]),
      helper.make_node("Reshape", ["used", "shape"], ["last_hidden_state"])],
     [helper.make_tensor_value_info(n, TensorProto.INT64, [1, 16]) for n in ("input_ids", "attention_mask")],
     [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 16, 8])], [zero, shape],
     "sentence_en.onnx")
)PY";

// Attaches the shared diagnostics log to the test folder, so log() can read what model loading
// wrote.
class ModelFilesTest : public CatalogFixture {
protected:
    fs::path models = catalog->paths().models();

    void SetUp() override {
        Diagnostics::shared().attach(dir.path(), "test");
        reset();
    }
    void TearDown() override { reset(); }
    // Drops every loaded model singleton, so the next lookup opens the model files again.
    static void reset() {
        CLIPModel::reset();
        Embedder::reset();
        OnnxImageClassifier::reset();
    }
    std::string log() {
        std::ifstream in(dir.path() / Diagnostics::logName);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Only the state of each kind, in the order found() lists them.
    std::vector<Found::State> states() {
        std::vector<Found::State> out;
        for (const auto& found : EnrichmentModels::found(models)) out.push_back(found.state);
        return out;
    }
};

TEST_F(ModelFilesTest, TheFolderSaysWhichModelsWereFound) {
    using State = Found::State;
    // Even an empty folder yields all three kinds in a fixed order, each naming the files it
    // needs.
    const auto none = EnrichmentModels::found(models);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[0].kind, Found::Kind::imageTags);
    EXPECT_EQ(none[0].files, (std::vector<std::string>{"image_tags.onnx", "image_tags_labels.txt"}));
    EXPECT_EQ(none[1].files,
              (std::vector<std::string>{"mobileclip_s0_image.onnx", "mobileclip_s0_text.onnx", "bpe_simple_vocab_16e6.txt"}));
    EXPECT_EQ(none[2].files, (std::vector<std::string>{"sentence_en.onnx", "sentence_en_vocab.txt"}));
    EXPECT_EQ(states(), (std::vector{State::missing, State::missing, State::missing}));
    // Clears the models looked at above before the files are installed.
    reset();
    installVectorModels(models, vectorModels::all);
    EXPECT_EQ(states(), (std::vector{State::loaded, State::loaded, State::loaded}));
}

TEST_F(ModelFilesTest, WrongShapedModelsAreLoggedAndLeftUnusedAndTheirFilesWait) {
    using State = Found::State;
    installVectorModels(models, vectorModels::all);
    // The script overwrites the installed tag and sentence models with the liar graphs.
    runPython(liars, {models.string()}, dir.path());
    // The image encoder swapped for the tag model: 46 values where the text gives 512.
    const auto side = dir.path() / "side";
    installVectorModels(side, vectorModels::tags);
    fs::copy_file(side / "image_tags.onnx", models / "mobileclip_s0_image.onnx", fs::copy_options::overwrite_existing);
    EXPECT_EQ(states(), (std::vector{State::unusable, State::unusable, State::unusable}));
    const auto written = log();
    // The tag liar multiplies three pooled colour values by a 3×3 identity matrix, so it gives 3
    // scores against the 46 it declares.
    EXPECT_THAT(written, HasSubstr("image tag model would not load: the tag model gives 3 scores for 46 labels"));
    EXPECT_THAT(written, HasSubstr("image/text vector models would not load: the image encoder gives 46 values and "
                                   "the text encoder 512"));
    EXPECT_THAT(written, HasSubstr("sentence model would not load: the sentence model gives no vector of 8 values"));

    // The pictures wait, as without a model, and are tagged once a usable one is there.
    const auto drive = addDrive("Photos");
    // A photo with a red 64 by 64 preview, ready for its tag pass.
    const auto photo = addFile(drive, "red.jpg");
    execute("UPDATE files SET pass_thumb = 1, pass_tags = 0 WHERE id = ?", {photo});
    const auto preview = catalog->paths().thumbURL(drive, photo);
    fs::create_directories(preview.parent_path());
    platform::ImageFiles::writeJPEG(solidPicture(64, 64, 255, 0, 0), preview, 0.9);
    // The photo is counted, and pass_tags 2 shows it was settled without tags, as when no model is
    // there.
    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 1);
    EXPECT_EQ(count("SELECT pass_tags FROM files WHERE id = " + std::to_string(photo)), 2);
    reset();
    // A file that is not a model at all is also reported as unusable.
    std::ofstream(models / "image_tags.onnx") << "not a model at all";
    EXPECT_EQ(states()[0], State::unusable) << "a file that is no model at all";
    reset();
    // Installing a tag model that loads takes the settled photo back, and it is tagged.
    installVectorModels(models, vectorModels::tags);
    TagWorker(catalog).runBatch(16, {});
    EXPECT_EQ(count("SELECT pass_tags FROM files WHERE id = " + std::to_string(photo)), 1)
        << "taken up again and tagged, now that the model loads";
}

} // namespace
} // namespace pebblenook::test
