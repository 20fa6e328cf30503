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
    answer(
        [volume, chosenName, chosenColor](DriveManager& manager) { manager.catalogNewDrive(volume, chosenName, chosenColor); },
        [this](const std::optional<QString>& failure) {
            if (failure) {
                showToast(QStringLiteral("Couldn't catalog drive: ") + *failure);
            } else {
                refreshDrives();
            }
        });
}

void AppModel::skipOnboarding() {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    showQuestion(std::nullopt);
    answer([volume](DriveManager& manager) { manager.ignore(volume); }, [](const std::optional<QString>&) {});
}

void AppModel::resolveAmbiguity(bool sameDrive, const QString& newName, const QString& color) {
    if (!ambiguity_) return;
    const Ambiguity question = *ambiguity_;
    const std::string chosenName = newName.toStdString();
    const std::string chosenColor = color.toStdString();
    showQuestion(std::nullopt);
    answer(
        [question, sameDrive, chosenName, chosenColor](DriveManager& manager) {
            if (sameDrive) {
                manager.mergeIntoExisting(question.volume, question.candidate.id);
            } else {
                manager.catalogNewDrive(question.volume, chosenName, chosenColor);
            }
        },
        [this](const std::optional<QString>& failure) {
            // Said the same way as the plain question's failure, so a drive is never silently missing.
            if (failure) showToast(QStringLiteral("Couldn't catalog drive: ") + *failure);
            refreshDrives();
        });
}

void AppModel::answer(std::function<void(DriveManager&)> call, std::function<void(const std::optional<QString>&)> landed) {
    ++answersUnderWay_;
    // The events the call sends reach the main thread before its end does: the same queue carries both.
    manager_->submit([manager = manager_, call = std::move(call), post = mainThreadPoster(), this,
                      landed = std::move(landed)] {
        std::optional<QString> failure;
        try {
            call(*manager);
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        post([this, landed, failure] {
            --answersUnderWay_;
            landed(failure);
            showNextQuestion();
            Q_EMIT answerLanded();
            // The panel went with the answer, unless a question waited; it comes back for the one next in line.
            if (onboarding_ || ambiguity_) Q_EMIT drivePromptRequested();
        });
    });
}

} // namespace pebblenook::app
