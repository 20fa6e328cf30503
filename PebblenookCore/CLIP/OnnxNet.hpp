#pragma once

#include "PebblenookCore/CLIP/OnnxGraph.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook {

// One ONNX model loaded for OpenCV's DNN module, behind a header free of OpenCV.
// A net keeps state while it runs: one caller at a time.
class OnnxNet {
public:
    struct Tensor {
        std::vector<int> shape;
        // Row-major.
        std::vector<float> values;
    };
    using Inputs = std::vector<std::pair<std::string, Tensor>>;

    // Throws std::runtime_error when the file cannot be read or OpenCV cannot load it.
    explicit OnnxNet(const std::filesystem::path& file);
    ~OnnxNet();
    OnnxNet(OnnxNet&&) noexcept;
    OnnxNet& operator=(OnnxNet&&) noexcept;

    // A regular file is at the path; never fails. Models are looked for with it.
    static bool isFile(const std::filesystem::path& path);

    // The file's declared inputs and outputs.
    const OnnxGraph& graph() const noexcept { return graph_; }

    // The first declared output for the named inputs (integers go in as floats, which
    // hold token ids exactly). Throws std::runtime_error when the model fails.
    Tensor run(const Inputs& inputs);

private:
    struct Net;
    OnnxGraph graph_;
    std::unique_ptr<Net> net_;
};

} // namespace pebblenook
