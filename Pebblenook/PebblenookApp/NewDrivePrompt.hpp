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
// and kept; present() shows it for the question the model holds, and every
// answer hides it.
class NewDrivePrompt : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int margin = 20;
    static constexpr int spacing = 14;

    explicit NewDrivePrompt(AppModel& model, QWidget* parent = nullptr);

    // Shows the panel in front with the pending question (connect drivePromptRequested here).
    void present();

    // What the panel holds now, for its callers and tests.
    const QString& name() const { return name_; }
    const QString& color() const { return color_; }

    // The line under the catalog question: the volume's name in bold, used of total, file system (rich text).
    static QString volumeLine(const QString& name, std::int64_t totalBytes, std::int64_t availableBytes,
                              const QString& filesystem);
    // The same-drive explanation with both names in bold (rich text); `candidateHasIdentifier`:
    // the candidate drive was catalogued with a volume ID.
    static QString resemblanceText(const QString& volumeName, const QString& candidateName, double similarity,
                                   bool candidateHasIdentifier);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAmbiguityPage();
    QWidget* buildOnboardingPage();
    void showQuestion();
    void setName(const QString& name);
    void setColor(const QString& color);
    void chooseAmbiguityDefault();
    void answer(void (NewDrivePrompt::*call)());
    void catalog();
    void dontCatalog();
    void newDrive();
    void sameDrive();

    AppModel& model_;
    QString name_;
    QString color_ = QStringLiteral("blue");
    // The name field of the same-drive question holds a name the user typed.
    bool newNameTyped_ = false;
    // The volumes of the last questions seen, so only a new question resets the fields.
    std::optional<std::filesystem::path> onboardingURL_;
    std::optional<std::filesystem::path> ambiguityURL_;
    // The volume of the question present() showed last.
    std::optional<std::filesystem::path> presentedURL_;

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
