#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

// Each answer is about the question shown, and puts the next waiting one in its
// place before calling the drive manager, so that no answer is given twice. The
// answer's texts are copied first: a caller may pass its own fields, which it
// resets when the next question shows.

void AppModel::finishOnboarding(const QString& name, const QString& color) {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    const std::string chosenName = name.toStdString();
    const std::string chosenColor = color.toStdString();
    showNextQuestion();
    try {
        manager_->catalogNewDrive(volume, chosenName, chosenColor);
    } catch (const std::exception& error) {
        showToast(QStringLiteral("Couldn't catalog drive: ") + QString::fromStdString(error.what()));
        return;
    }
    refreshDrives();
}

void AppModel::skipOnboarding() {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    showNextQuestion();
    manager_->ignore(volume);
}

void AppModel::resolveAmbiguity(bool sameDrive, const QString& newName, const QString& color) {
    if (!ambiguity_) return;
    const Ambiguity question = *ambiguity_;
    const std::string chosenName = newName.toStdString();
    const std::string chosenColor = color.toStdString();
    showNextQuestion();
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
}

} // namespace pebblenook::app
