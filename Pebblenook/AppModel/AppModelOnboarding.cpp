#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

// Each answer is about the question shown, and takes it off the screen before
// calling the drive manager, so that no answer is given twice. The next waiting
// question shows once the drive list holds what the answer added: it then offers
// a colour no drive has yet. The answer's texts are copied first: a caller may
// pass its own fields, which it fills again for the next question.

void AppModel::finishOnboarding(const QString& name, const QString& color) {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    const std::string chosenName = name.toStdString();
    const std::string chosenColor = color.toStdString();
    showQuestion(std::nullopt);
    try {
        manager_->catalogNewDrive(volume, chosenName, chosenColor);
        refreshDrives();
    } catch (const std::exception& error) {
        showToast(QStringLiteral("Couldn't catalog drive: ") + QString::fromStdString(error.what()));
    }
    showNextQuestion();
}

void AppModel::skipOnboarding() {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    showQuestion(std::nullopt);
    manager_->ignore(volume);
    showNextQuestion();
}

void AppModel::resolveAmbiguity(bool sameDrive, const QString& newName, const QString& color) {
    if (!ambiguity_) return;
    const Ambiguity question = *ambiguity_;
    const std::string chosenName = newName.toStdString();
    const std::string chosenColor = color.toStdString();
    showQuestion(std::nullopt);
    try {
        if (sameDrive) {
            manager_->mergeIntoExisting(question.volume, question.candidate.id);
        } else {
            manager_->catalogNewDrive(question.volume, chosenName, chosenColor);
        }
    } catch (const std::exception& error) {
        // Said the same way as the plain question's failure, so a drive is never silently missing.
        showToast(QStringLiteral("Couldn't catalog drive: ") + QString::fromStdString(error.what()));
    }
    refreshDrives();
    showNextQuestion();
}

} // namespace pebblenook::app
