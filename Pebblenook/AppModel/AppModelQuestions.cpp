#include "Pebblenook/AppModel/AppModel.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

const std::filesystem::path& urlOf(const VolumeInfo& volume) { return volume.url; }
const std::filesystem::path& urlOf(const AppModel::Ambiguity& question) { return question.volume.url; }

template <class Question>
const std::filesystem::path& urlOf(const Question& question) {
    return std::visit([](const auto& asked) -> const std::filesystem::path& { return urlOf(asked); }, question);
}

} // namespace

// The question shown never changes but for its own volume: a name half typed and the
// Return that follows it stay with the drive they were meant for.

void AppModel::ask(const VolumeInfo& volume) { enqueue(volume); }

void AppModel::ask(const Ambiguity& question) { enqueue(question); }

void AppModel::enqueue(Question question) {
    const std::filesystem::path& url = urlOf(question);
    // Asked again (the drive it was taken for was plugged in meanwhile): the later question
    // is the one to answer, in the earlier one's place.
    if ((onboarding_ && onboarding_->url == url) || (ambiguity_ && ambiguity_->volume.url == url)) {
        showQuestion(question);
        return;
    }
    const auto waiting = std::find_if(waitingQuestions_.begin(), waitingQuestions_.end(),
                                      [&](const Question& each) { return urlOf(each) == url; });
    if (waiting != waitingQuestions_.end()) {
        *waiting = std::move(question);
    } else if (!onboarding_ && !ambiguity_ && !driveWorkAbout(url)) {
        showQuestion(question);
    } else {
        waitingQuestions_.push_back(std::move(question));
    }
}

void AppModel::withdraw(const VolumeInfo& volume) {
    std::erase_if(waitingQuestions_, [&](const Question& each) { return urlOf(each) == volume.url; });
    if ((onboarding_ && onboarding_->url == volume.url) || (ambiguity_ && ambiguity_->volume.url == volume.url)) {
        showNextQuestion();
    }
}

void AppModel::showNextQuestion() {
    // One whose volume has an answer under way waits for it; the questions behind it need not.
    const auto next = std::find_if(waitingQuestions_.begin(), waitingQuestions_.end(),
                                   [this](const Question& each) { return !driveWorkAbout(urlOf(each)); });
    if (next == waitingQuestions_.end()) {
        showQuestion(std::nullopt);
        return;
    }
    const Question question = std::move(*next);
    waitingQuestions_.erase(next);
    showQuestion(question);
}

bool AppModel::driveWorkAbout(const std::filesystem::path& about) const {
    return std::any_of(driveWork_.begin(), driveWork_.end(), [&](const auto& entry) { return entry.second.about == about; });
}

std::vector<std::string> AppModel::takenColors() const {
    std::vector<std::string> taken;
    for (const Drive& drive : drives_) taken.push_back(drive.color);
    for (const auto& [number, work] : driveWork_) {
        if (work.color) taken.push_back(*work.color);
    }
    return taken;
}

} // namespace pebblenook::app
