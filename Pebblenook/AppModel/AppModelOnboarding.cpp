#include "Pebblenook/AppModel/AppModel.hpp"

#include <utility>

namespace pebblenook::app {

namespace {

QString whatOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Each answer is about the question shown, and takes it off the screen before
// calling the drive manager, so that no answer is given twice. The next waiting
// question shows at once, unless it is about the volume just answered: an answer
// that waits on its volume holds up no other. The colour of a drive still being
// added counts as taken, so the next question offers a colour no drive has yet.
// The answer's texts are copied first: a caller may pass its own fields, which it
// fills again for the next question.

void AppModel::finishOnboarding(const QString& name, const QString& color) {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    const std::string chosenName = name.toStdString();
    const std::string chosenColor = color.toStdString();
    showQuestion(std::nullopt);
    answer(
        {volume.url, chosenColor},
        [volume, chosenName, chosenColor](DriveManager& manager) { manager.catalogNewDrive(volume, chosenName, chosenColor); },
        [this](const std::optional<QString>& failure) {
            if (failure) {
                showToast(QStringLiteral("Couldn't catalog drive: ") + *failure);
            } else {
                refreshDrives();
            }
        });
    showNextQuestion();
}

void AppModel::skipOnboarding() {
    if (!onboarding_) return;
    const VolumeInfo volume = *onboarding_;
    showQuestion(std::nullopt);
    answer({volume.url, std::nullopt}, [volume](DriveManager& manager) { manager.ignore(volume); }, [](const std::optional<QString>&) {});
    showNextQuestion();
}

void AppModel::resolveAmbiguity(bool sameDrive, const QString& newName, const QString& color) {
    if (!ambiguity_) return;
    const Ambiguity question = *ambiguity_;
    const std::string chosenName = newName.toStdString();
    const std::string chosenColor = color.toStdString();
    showQuestion(std::nullopt);
    answer(
        {question.volume.url, sameDrive ? std::nullopt : std::optional(chosenColor)},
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
    showNextQuestion();
}

void AppModel::answer(DriveWorkUnderWay work, std::function<void(DriveManager&)> call,
                      std::function<void(const std::optional<QString>&)> landed) {
    giveDriveWork(std::move(work), std::move(call), [landed = std::move(landed)](std::exception_ptr failure) {
        landed(failure ? std::optional(whatOf(failure)) : std::nullopt);
    });
}

void AppModel::onManagerThread(std::function<void(DriveManager&)> call, std::function<void(std::exception_ptr)> landed) {
    // The events the call sends reach the main thread before its end does: the same queue carries both.
    manager_->submit([manager = manager_, call = std::move(call), post = mainThreadPoster(), landed = std::move(landed)] {
        std::exception_ptr failure;
        try {
            call(*manager);
        } catch (...) {
            failure = std::current_exception();
        }
        post([landed, failure] { landed(failure); });
    });
}

void AppModel::giveDriveWork(DriveWorkUnderWay work, std::function<void(DriveManager&)> call,
                             std::function<void(std::exception_ptr)> landed) {
    const std::uint64_t number = ++lastDriveWork_;
    driveWork_.emplace(number, std::move(work));
    onManagerThread(std::move(call), [this, number, landed = std::move(landed)](std::exception_ptr failure) {
        driveWork_.erase(number);
        landed(failure);
        // Folders picked meanwhile that waited for this go on; those still held wait again.
        for (const PickedFolder& found : std::exchange(picksWaiting_, {})) addPickedFolder(found);
        // A question about the volume may have waited for this; one on screen stays.
        const bool nothingShown = !onboarding_ && !ambiguity_;
        if (nothingShown) showNextQuestion();
        Q_EMIT answerLanded();
        // The panel went with the answer, unless a question waited; it comes back for the one next in line.
        if (nothingShown && (onboarding_ || ambiguity_)) Q_EMIT drivePromptRequested();
    });
}

} // namespace pebblenook::app
