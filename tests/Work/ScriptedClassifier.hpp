#pragma once

#include "PebblenookCore/Work/ImageClassifier.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace pebblenook::test {

// A stand-in for the installed image classifier (no model weights exist here): it
// answers each call from a script in call order, or from a rule over the picture.
class ScriptedClassifier final : public ImageClassifier {
public:
    using Rule = std::function<std::vector<TagLabel>(const platform::Picture&)>;

    explicit ScriptedClassifier(std::deque<std::vector<TagLabel>> script = {}) : script_(std::move(script)) {}
    explicit ScriptedClassifier(Rule rule) : rule_(std::move(rule)) {}

    std::vector<TagLabel> classify(const platform::Picture& picture, float minConfidence, std::size_t maxCount) override {
        std::lock_guard guard(lock_);
        ++calls_;
        askedMin_ = minConfidence;
        askedMax_ = maxCount;
        if (rule_) return rule_(picture);
        if (script_.empty()) return {};
        auto labels = std::move(script_.front());
        script_.pop_front();
        return labels;
    }

    int calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    float askedMin() const {
        std::lock_guard guard(lock_);
        return askedMin_;
    }
    std::size_t askedMax() const {
        std::lock_guard guard(lock_);
        return askedMax_;
    }

    // The mean of one channel (0 red, 1 green, 2 blue) over the picture.
    static double mean(const platform::Picture& picture, int channel) {
        double sum = 0;
        for (std::size_t i = std::size_t(channel); i < picture.rgb.size(); i += 3) sum += picture.rgb[i];
        return picture.rgb.empty() ? 0 : sum / double(picture.rgb.size() / 3);
    }

private:
    mutable std::mutex lock_;
    std::deque<std::vector<TagLabel>> script_;
    Rule rule_;
    int calls_ = 0;
    float askedMin_ = 0;
    std::size_t askedMax_ = 0;
};

} // namespace pebblenook::test
