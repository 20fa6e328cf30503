/*
 * Loads an ONNX model into OpenCV's DNN module, on the CPU, and runs it on float tensors. The
 * constructor reads the graph declarations first, so a file that is not a model fails before
 * OpenCV parses it. run() wraps each input as a float blob, forwards to the first declared output
 * and copies the result into a plain Tensor. OpenCV exceptions from loading or running come out as
 * std::runtime_error.
 */
#include "PebblenookCore/CLIP/OnnxNet.hpp"

#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Platform/OpenCVThreads.hpp"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace pebblenook {

namespace {

// Initialised with this file's other statics, only for the call's effect on OpenCV's threads.
[[maybe_unused]] const bool openCVThreadsSet = platform::keepOpenCVOnTheCallingThreadUnderThreadSanitizer();

// The named output; OpenCV names a layer after its node's first output, so an output
// that is not one falls back to the net's first unconnected output.
cv::Mat forward(cv::dnn::Net& net, const std::string& name) {
    const auto names = net.getLayerNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) return net.forward();
    return net.forward(name);
}

} // namespace

struct OnnxNet::Net {
    cv::dnn::Net net;
};

// graph_ is declared before net_, so it is read first: a damaged or foreign file throws from
// OnnxGraph::read and never reaches OpenCV.
OnnxNet::OnnxNet(const std::filesystem::path& file) : graph_(OnnxGraph::read(file)), net_(std::make_unique<Net>()) {
    const platform::ExitGate::Pass pass;
    try {
        net_->net = cv::dnn::readNetFromONNX(file.string());
    } catch (const cv::Exception& error) {
        throw std::runtime_error("the model would not load: " + std::string(error.err));
    }
    if (net_->net.empty()) throw std::runtime_error("the model would not load: " + file.string());
    net_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

bool OnnxNet::isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

OnnxNet::~OnnxNet() = default;
OnnxNet::OnnxNet(OnnxNet&&) noexcept = default;
OnnxNet& OnnxNet::operator=(OnnxNet&&) noexcept = default;

OnnxNet::Tensor OnnxNet::run(const Inputs& inputs) {
    const platform::ExitGate::Pass pass;
    try {
        for (const auto& [name, tensor] : inputs) {
            std::size_t count = 1;
            // The values must fill the shape exactly, e.g. shape [1, 128] needs 128 floats. The
            // Mat only wraps the caller's vector, and clone() gives the net its own copy.
            for (const int size : tensor.shape) count *= std::size_t(size);
            if (tensor.shape.empty() || count != tensor.values.size()) {
                throw std::invalid_argument("input " + name + " does not fill its shape");
            }
            const cv::Mat blob(int(tensor.shape.size()), tensor.shape.data(), CV_32F,
                               const_cast<float*>(tensor.values.data()));
            net_->net.setInput(blob.clone(), name);
        }
        cv::Mat output = forward(net_->net, graph_.outputs.front().name);
        if (output.depth() != CV_32F) output.convertTo(output, CV_32F);
        if (!output.isContinuous()) output = output.clone();
        Tensor result;
        // output.size.p holds the dimensions, e.g. [1, 128, 384] for per-token vectors. total()
        // times channels() counts every float.
        result.shape.assign(output.size.p, output.size.p + output.dims);
        const auto* begin = output.ptr<float>();
        result.values.assign(begin, begin + output.total() * std::size_t(output.channels()));
        return result;
    } catch (const cv::Exception& error) {
        throw std::runtime_error("the model failed: " + std::string(error.err));
    }
}

} // namespace pebblenook
