#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class ColorPickerRow;

// The floating "New Drive" panel: asks "Catalog this drive?" for a new volume or
// whether a volume is a known drive, and answers through the model. Created once
// and kept; present() shows it for the question the model holds, and an answer
// hides it unless another question is waiting.
class NewDrivePrompt : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int margin = 20;
    static constexpr int spacing = 14;

    explicit NewDrivePrompt(AppModel& model, QWidget* parent = nullptr);

    // Shows the panel in front with the pending question (connect drivePromptRequested here).
    void present();

    // What the panel holds now for the question it shows, for its callers and tests.
    const QString& name() const;
    const QString& color() const;

    // The line under the catalog question: the volume's name in bold, used of total, file system (rich text).
    static QString volumeLine(const QString& name, std::int64_t totalBytes, std::int64_t availableBytes,
                              const QString& filesystem);
    // The same-drive explanation with both names in bold (rich text); `candidateHasIdentifier`:
    // the candidate drive was catalogued with a volume ID.
    static QString resemblanceText(const QString& volumeName, const QString& candidateName, double similarity,
                                   bool candidateHasIdentifier);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildAmbiguityPage();
    QWidget* buildOnboardingPage();
    void showQuestion();
    // The model's question changed: the panel shows what is left to ask, or goes.
    void questionChanged();
    // Fills the fields for the question shown when it is another than theirs.
    void takeQuestion();
    void setOnboardingName(const QString& name);
    void setOnboardingColor(const QString& color);
    void setAmbiguityName(const QString& name);
    void setAmbiguityColor(const QString& color);
    void chooseDefault();
    void answer(void (NewDrivePrompt::*call)());
    // Return or Enter pressed again by the key held down since the last press.
    bool heldReturn(const QKeyEvent& event) const;
    void catalog();
    void dontCatalog();
    void newDrive();
    void sameDrive();

    AppModel& model_;
    // The fields of the question shown, one pair per kind.
    QString onboardingName_;
    QString onboardingColor_ = QStringLiteral("blue");
    QString ambiguityName_;
    QString ambiguityColor_ = QStringLiteral("blue");
    // The name field of the same-drive question holds a name the user typed.
    bool newNameTyped_ = false;
    // The volume and the kind of the question the fields were filled for: only another
    // question fills them again.
    std::optional<std::filesystem::path> questionURL_;
    bool questionIsAmbiguity_ = false;
    // The volume and the name field of the question present() showed last.
    std::optional<std::filesystem::path> presentedURL_;
    QLineEdit* presentedField_ = nullptr;
    // An answer is being given: the panel hides once it is.
    bool answering_ = false;
    // The last release of Return or Enter from the keyboard: the X server's key code and time.
    std::uint32_t returnReleasedCode_ = 0;
    std::uint64_t returnReleasedAt_ = 0;

    QWidget* ambiguityPage_ = nullptr;
    QLabel* ambiguityTitle_ = nullptr;
    QLabel* ambiguityText_ = nullptr;
    QLineEdit* newName_ = nullptr;
    ColorPickerRow* ambiguityColors_ = nullptr;
    QPushButton* newDriveButton_ = nullptr;
    QPushButton* sameDriveButton_ = nullptr;

    QWidget* onboardingPage_ = nullptr;
    QLabel* volumeLine_ = nullptr;
    QLineEdit* driveName_ = nullptr;
    ColorPickerRow* onboardingColors_ = nullptr;
    QPushButton* dontCatalogButton_ = nullptr;
    QPushButton* catalogButton_ = nullptr;

    QLabel* nothing_ = nullptr;
};

} // namespace pebblenook::app
