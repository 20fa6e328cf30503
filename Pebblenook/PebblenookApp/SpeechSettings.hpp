#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace pebblenook::app {

class AppModel;

// The settings' speech section: the transcripts switch, the model download's
// progress and error, what the feature does, and removing the model again. A
// build that cannot transcribe, or cannot fetch a missing model, says so and
// keeps the switch off.
class SpeechSettings : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int barMaxWidth = 240;
    static constexpr int barSteps = 1000;

    explicit SpeechSettings(AppModel& model, QWidget* parent = nullptr);

    // Re-reads what depends on the model files, which nothing announces.
    void refresh();

private:
    void removeModel();

    AppModel& model_;
    QCheckBox* toggle_;
    QWidget* progressRow_;
    QProgressBar* bar_;
    QLabel* progressText_;
    QLabel* error_;
    // Why the switch cannot be used in this build; hidden when it can.
    QLabel* limit_;
    QLabel* caption_;
    QPushButton* remove_;
};

} // namespace pebblenook::app
