/*
 * Builds the tiny ONNX models once per test program, by running an embedded Python script in a
 * shared temporary folder. It then writes their vocabulary, merges and label files from C++.
 * installVectorModels copies chosen sets of these files into a test's models folder. madeModels
 * guards the one-time build with call_once, and installVectorModels always calls it before
 * copying.
 */
#include "Support/VectorModelFiles.hpp"

#include "Support/PythonScript.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace pebblenook::test {

namespace {

// The script takes the output folder as its first argument. token_hits computes relu(1 - |id -
// centre|), which is 1 when an integer id equals the centre and 0 when it is one or more away. For
// example, with centre 514, id 514 gives 1 and id 515 gives 0. The text encoder sums these hits
// over its 77 tokens. Its 509 centres at -1000 are never matched by a token id. The colour models
// divide each channel's mean by 255 through their weights. The sentence model multiplies
// attention_mask by zero, so the mask is an input that cannot change the output.
constexpr const char* script = R"PY(
import os, sys
import numpy as np
from onnx import helper, numpy_helper, TensorProto

def save(model, name):
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(model.SerializeToString())

def const(name, values, dtype=np.float32):
    return numpy_helper.from_array(np.array(values, dtype), name)

def model(nodes, inputs, outputs, weights):
    graph = helper.make_graph(nodes, "tiny", inputs, outputs, weights)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])

# The colour means of an 8 x 8 picture times `weights` (3 rows).
def colour_model(input_name, weights, output_name):
    nodes = [helper.make_node("GlobalAveragePool", [input_name], ["pooled"]),
             helper.make_node("Flatten", ["pooled"], ["flat"]),
             helper.make_node("MatMul", ["flat", "w"], [output_name])]
    image = helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, 8, 8])
    out = helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, len(weights[0])])
    return model(nodes, [image], [out], [const("w", weights)])

# Per token one value per dimension: 1 where the id is that dimension's id, else 0.
# (One-hot by arithmetic: OpenCV 4.6 gathers only from inputs, not from weights.)
def token_hits(ids, length, centres):
    weights = [const("rows", [length, 1], np.int64), const("ones", [[1.0] * len(centres)]),
               const("centres", [-c for c in centres]), const("minus", [-1.0]), const("one", [1.0])]
    nodes = [helper.make_node("Reshape", [ids, "rows"], ["column"]),
             helper.make_node("MatMul", ["column", "ones"], ["spread"]),
             helper.make_node("Add", ["spread", "centres"], ["apart"]),
             helper.make_node("Abs", ["apart"], ["distance"]),
             helper.make_node("Mul", ["distance", "minus"], ["negative"]),
             helper.make_node("Add", ["negative", "one"], ["closeness"]),
             helper.make_node("Relu", ["closeness"], ["hits"])]
    return nodes, weights

def text_encoder():
    centres = [514, 520, 517] + [-1000] * 509
    nodes, weights = token_hits("text", 77, centres)
    nodes.append(helper.make_node("ReduceSum", ["hits"], ["embedding"], axes=[0], keepdims=1))
    text = helper.make_tensor_value_info("text", TensorProto.INT64, [1, 77])
    out = helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, 512])
    return model(nodes, [text], [out], weights)

def sentence_model():
    centres = list(range(4, 12))
    nodes, weights = token_hits("used", 16, centres)
    weights += [const("zero", [0.0]), const("shape3", [1, 16, 8], np.int64)]
    nodes = [helper.make_node("Mul", ["attention_mask", "zero"], ["unused"]),
             helper.make_node("Add", ["input_ids", "unused"], ["used"])] + nodes
    nodes.append(helper.make_node("Reshape", ["hits", "shape3"], ["last_hidden_state"]))
    ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 16])
    mask = helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, 16])
    out = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 16, 8])
    return model(nodes, [ids, mask], [out], weights)

image = np.zeros((3, 512))
for c in range(3):
    image[c, c] = 1.0 / 255
save(colour_model("image", image.tolist(), "embedding"), "mobileclip_s0_image.onnx")
save(text_encoder(), "mobileclip_s0_text.onnx")
save(sentence_model(), "sentence_en.onnx")
red = [1.0, 0, 0, 0.149, 0.6, 0.4] + [0.16 + 0.01 * k for k in range(40)]
tags = np.zeros((3, len(red)))
tags[0, :] = red
tags[1, 1] = 1.0
tags[2, 2] = 1.0
save(colour_model("pixels", (tags / 255).tolist(), "scores"), "image_tags.onnx")
)PY";

// Truncates any existing file and writes the text as raw bytes.
void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

const std::filesystem::path& madeModels() {
    // Function-local statics: every caller shares one folder, and it is removed only at program
    // exit.
    static TempDirectory folder("pebblenook-vector-models");
    static std::once_flag once;
    // made stays false when the build stops early, so every later call reports the failure again,
    // not only the first.
    static bool made = false;
    std::call_once(once, [] {
        runPython(script, {folder.path().string()}, folder.path());
        // If the current test holds a fatal failure once the script has run, the text files are
        // not written and made stays false.
        if (::testing::Test::HasFatalFailure()) return;
        writeMergesFile(folder / "bpe_simple_vocab_16e6.txt");
        // Taking ids in line order, as the header's account of the sentence model needs, the four
        // markers get ids 0 to 3. The eight sentenceWords then get ids 4 to 11, the centres of the
        // script's sentence model.
        std::string vocab = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";
        for (const auto& word : sentenceWords()) vocab += word + "\n";
        // These words come after the counted ones, so their ids start at 12 and no centre matches
        // them.
        for (const char* word : {"image", "video", "file", "named", "in", "folder", "doc", ".", ","}) {
            vocab += std::string(word) + "\n";
        }
        writeText(folder / "sentence_en_vocab.txt", vocab);
        // The labels follow the columns of the script's tags model in order. For example,
        // faint_red is column 3, scored at 0.149 of the red mean. red_tint is column 4, scored at
        // 0.6, and its line carries a tab and 0.9. tone_k is column 6 + k, at 0.16 + 0.01k, so
        // tone_39 is at 0.55.
        std::string labels = "red_thing\ngreen\nblue_sky\nfaint_red\nred_tint\t0.9\nred thing\n";
        for (int k = 0; k < 40; ++k) labels += "tone_" + std::to_string(k) + "\n";
        writeText(folder / "image_tags_labels.txt", labels);
        made = true;
    });
    // EXPECT rather than ASSERT, because the function must return a reference; the path is
    // returned even after a failure.
    EXPECT_TRUE(made) << "the tiny models could not be written";
    return folder.path();
}

} // namespace

const std::vector<std::string>& sentenceWords() {
    // The order matters: word k sets value k of each token's vector.
    static const std::vector<std::string> words{"beach", "sea", "report", "quarterly", "figures", "holiday", "##s", "car"};
    return words;
}

void writeMergesFile(const std::filesystem::path& file) {
    // After the version line, each line is one merge pair, and </w> marks a word's end.
    writeText(file, "#version: 0.2\ng r\nr e\nre d</w>\nb l\nbl u\nblu e</w>\ne e\ngr ee\ngree n</w>\n");
}

void installVectorModels(const std::filesystem::path& models, int sets) {
    // Called first, so the models are built even when sets is 0 and nothing is copied.
    const auto& made = madeModels();
    std::filesystem::create_directories(models);
    std::vector<std::string> files;
    // sets is a bit mask. For example, imageText | tags (5) copies five files.
    if (sets & vectorModels::imageText) {
        files.insert(files.end(), {"mobileclip_s0_image.onnx", "mobileclip_s0_text.onnx", "bpe_simple_vocab_16e6.txt"});
    }
    if (sets & vectorModels::sentence) files.insert(files.end(), {"sentence_en.onnx", "sentence_en_vocab.txt"});
    if (sets & vectorModels::tags) files.insert(files.end(), {"image_tags.onnx", "image_tags_labels.txt"});
    for (const auto& name : files) {
        // overwrite_existing lets a test install into a folder that already holds these files. Any
        // other copy failure throws filesystem_error.
        std::filesystem::copy_file(made / name, models / name, std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace pebblenook::test
