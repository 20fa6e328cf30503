#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook {

// What an ONNX model file declares of its inputs and outputs, read from the file's
// own description before any weights are touched. Models are read only through
// these declarations: nothing about a model is assumed.
struct OnnxGraph {
    // ONNX element types this program tells apart.
    enum ElementType : int { float32 = 1, int32 = 6, int64 = 7 };

    struct Value {
        std::string name;
        int elementType = 0;
        // One entry a dimension; -1 where the size is named rather than fixed.
        std::vector<std::int64_t> shape;
        bool isTensor = false;
    };

    // Graph inputs that are not weights, in declared order.
    std::vector<Value> inputs;
    std::vector<Value> outputs;

    // Throws std::runtime_error when the file cannot be read or is not a model.
    static OnnxGraph read(const std::filesystem::path& file);
};

} // namespace pebblenook
