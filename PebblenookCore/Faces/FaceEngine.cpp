#include "PebblenookCore/Faces/FaceEngine.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Platform/OpenCVThreads.hpp"
#include "PebblenookCore/Platform/SystemFaceDetector.hpp"

#include <opencv2/core/ocl.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pebblenook {

namespace {

[[maybe_unused]] const bool openCVThreadsSet = platform::keepOpenCVOnTheCallingThreadUnderThreadSanitizer();

std::mutex& engineLock() {
    static std::mutex lock;
    return lock;
}

struct Shared {
    std::shared_ptr<FaceEngine> engine;
    bool loadFailed = false;
};

Shared& shared() {
    static Shared state;
    return state;
}

bool switchedOff(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "0") == 0;
}

// A model output as floats in row-major order, whatever its element type.
std::vector<float> floats(const cv::Mat& output) {
    cv::Mat values;
    if (output.depth() == CV_32F) {
        values = output.isContinuous() ? output : output.clone();
    } else {
        output.convertTo(values, CV_32F);
    }
    const auto* begin = values.ptr<float>();
    return std::vector<float>(begin, begin + values.total() * std::size_t(values.channels()));
}

} // namespace

struct FaceEngine::Models {
    cv::dnn::Net detector;
    cv::dnn::Net recognizer;
    std::vector<std::string> detectorOutputs;
    std::string recognizerOutput;
};

std::shared_ptr<FaceEngine> FaceEngine::current(const std::filesystem::path& models) {
    std::lock_guard guard(engineLock());
    auto& state = shared();
    if (state.engine) return state.engine;
    if (state.loadFailed || !FaceModel::isInstalled(models)) return nullptr;
    const auto folder = FaceModel::dir(models);
    // A load, with the note of its failure, ends before the process's exit goes on.
    const platform::ExitGate::Pass pass;
    try {
        state.engine = std::make_shared<FaceEngine>(folder / FaceModel::detectorFile, folder / FaceModel::recognizerFile);
    } catch (const std::exception& error) {
        state.loadFailed = true;
        Diagnostics::shared().note(std::string("face models would not load: ") + error.what());
    }
    return state.engine;
}

void FaceEngine::reset() {
    std::lock_guard guard(engineLock());
    shared() = {};
}

FaceEngine::ComputeUnits FaceEngine::computeUnits() {
    const char* value = std::getenv("PEBBLENOOK_FACE_UNITS");
    const std::string units = value ? value : "";
    if (units == "cpu") return ComputeUnits::cpuOnly;
    if (units == "gpu") return ComputeUnits::cpuAndGPU;
    if (units == "ane") return ComputeUnits::cpuAndNeuralEngine;
    return ComputeUnits::all;
}

bool FaceEngine::lookTurned() {
    static const bool on = !switchedOff("PEBBLENOOK_FACE_TURNS");
    return on;
}

bool FaceEngine::checkPeople() {
    static const bool on = !switchedOff("PEBBLENOOK_FACE_CHECK");
    return on;
}

FaceEngine::FaceEngine(const std::filesystem::path& detector, const std::filesystem::path& recognizer,
                       Switches switches)
    : models_(std::make_unique<Models>()), switches_(switches) {
    const platform::ExitGate::Pass pass;
    try {
        models_->detector = cv::dnn::readNetFromONNX(detector.string());
        models_->recognizer = cv::dnn::readNetFromONNX(recognizer.string());
    } catch (const cv::Exception& error) {
        throw std::runtime_error(error.what());
    }
    // OpenCL is the only other unit OpenCV offers here; without it everything runs on the CPU.
    const bool gpu = computeUnits() == ComputeUnits::cpuAndGPU && cv::ocl::haveOpenCL();
    for (auto* net : {&models_->detector, &models_->recognizer}) {
        net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net->setPreferableTarget(gpu ? cv::dnn::DNN_TARGET_OPENCL : cv::dnn::DNN_TARGET_CPU);
    }
    for (const int stride : strides) {
        for (const char* name : {"cls_", "obj_", "bbox_", "kps_"}) {
            models_->detectorOutputs.push_back(name + std::to_string(stride));
        }
    }
    const auto outputs = models_->recognizer.getUnconnectedOutLayersNames();
    if (models_->detector.empty() || outputs.empty()) throw std::runtime_error("face models have no input or output");
    models_->recognizerOutput = outputs.front();
}

FaceEngine::~FaceEngine() = default;

std::vector<DetectedFace> FaceEngine::run(const DetectorInput& input) {
    const int shape[] = {1, 3, inputSize, inputSize};
    const cv::Mat tensor(4, shape, CV_32F, const_cast<float*>(input.tensor.data()));
    std::vector<cv::Mat> outputs;
    try {
        std::lock_guard guard(runLock_);
        models_->detector.setInput(tensor);
        models_->detector.forward(outputs, models_->detectorOutputs);
    } catch (const cv::Exception&) {
        return {};
    }
    std::vector<std::vector<float>> values;
    for (const auto& output : outputs) values.push_back(floats(output));
    return decode(values, input.scale);
}

std::optional<std::vector<float>> FaceEngine::describe(const std::vector<float>& tensor) {
    const platform::ExitGate::Pass pass;
    const int shape[] = {1, 3, cropSide, cropSide};
    const cv::Mat input(4, shape, CV_32F, const_cast<float*>(tensor.data()));
    cv::Mat output;
    try {
        std::lock_guard guard(runLock_);
        models_->recognizer.setInput(input);
        output = models_->recognizer.forward(models_->recognizerOutput);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return floats(output);
}

std::vector<DetectedFace> FaceEngine::detect(const Pixels& pixels) {
    const platform::ExitGate::Pass pass;
    const auto input = detectorInput(pixels);
    if (!input) return {};
    std::vector<TurnedFace> found;
    for (auto& face : run(*input)) found.push_back({std::move(face), 0});
    std::vector<DetectedFace> kept;
    for (auto& face : suppress(std::move(found))) kept.push_back(std::move(face.face));
    return kept;
}

std::vector<TurnedFace> FaceEngine::detectAnyWay(const Pixels& pixels, bool upright) {
    if (!pixels.usable()) return {};
    std::vector<TurnedFace> found;
    if (upright) {
        for (auto& face : detect(pixels)) found.push_back({std::move(face), 0});
    }
    if (switches_.lookTurned) {
        for (int turn = 1; turn <= 3; ++turn) {
            for (auto& face : detect(pixels.turned(turn))) {
                const auto w = pixels.width();
                const auto h = pixels.height();
                const auto first = uprightPoint({face.box.x, face.box.y}, turn, w, h);
                const auto second = uprightPoint({face.box.maxX(), face.box.maxY()}, turn, w, h);
                face.box = {std::min(first.x, second.x), std::min(first.y, second.y), std::abs(first.x - second.x),
                            std::abs(first.y - second.y)};
                for (auto& point : face.points) point = uprightPoint(point, turn, w, h);
                found.push_back({std::move(face), turn});
            }
        }
    }
    return suppress(std::move(found));
}

bool FaceEngine::looksLikeAPerson(const platform::Picture& crop) const {
    if (!switches_.checkPeople) return true;
    if (crop.width != cropSide || crop.height != cropSide || crop.rgb.size() != std::size_t(cropSide) * cropSide * 3) {
        return true;
    }
    // The crop sits unscaled in the middle of a grey square twice its size, so
    // the system detector sees the whole head with room around it.
    platform::Picture canvas;
    canvas.width = 2 * cropSide;
    canvas.height = 2 * cropSide;
    canvas.rgb.assign(std::size_t(canvas.width) * std::size_t(canvas.height) * 3, 128);
    const int offset = cropSide / 2;
    for (int y = 0; y < cropSide; ++y) {
        std::memcpy(&canvas.rgb[(std::size_t(y + offset) * std::size_t(canvas.width) + std::size_t(offset)) * 3],
                    &crop.rgb[std::size_t(y) * std::size_t(cropSide) * 3], std::size_t(cropSide) * 3);
    }
    return platform::SystemFaceDetector::seesFace(canvas).value_or(true);
}

} // namespace pebblenook
