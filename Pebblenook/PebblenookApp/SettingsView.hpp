#pragma once

#include <QWidget>

class QScrollArea;

namespace pebblenook::app {

class AppModel;
class GeneralSettings;
class IndexingSettings;
class PeopleSettings;
class SpeechSettings;
class StorageSettings;
class UpdatesSettings;

// The settings window's content: one form of sections (indexing, speech, people,
// storage, general, updates, visual search while its models are installed, and
// which model files were found),
// each bound to the model or acting through the shell. It keeps no state.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 520;
    // The settings window's least height: a section or two in view, the rest scrolled to.
    static constexpr int windowMinimumHeight = 360;

    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
    // The scroll area the settings window shows the form in (set with setWidget): never
    // narrower than the form beside its scroll bar.
    static QScrollArea* scrollArea(QWidget* parent);
    // Tall enough for every wrapped line at the fixed width.
    QSize sizeHint() const override;

    IndexingSettings* indexing() const noexcept { return indexing_; }
    SpeechSettings* speech() const noexcept { return speech_; }
    PeopleSettings* people() const noexcept { return people_; }
    StorageSettings* storage() const noexcept { return storage_; }
    GeneralSettings* general() const noexcept { return general_; }
    UpdatesSettings* updates() const noexcept { return updates_; }
    // None while the vector models are missing.
    QWidget* visualSearch() const noexcept { return visualSearch_; }
    // Which model files were found, one line a kind.
    QWidget* models() const noexcept { return models_; }
    // The whole form's height, for a window that shows it without scrolling.
    int formHeight() const;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* makeVisualSearch(QWidget* parent);
    QWidget* makeModels(QWidget* parent);

    AppModel& model_;
    IndexingSettings* indexing_;
    SpeechSettings* speech_;
    PeopleSettings* people_;
    StorageSettings* storage_;
    GeneralSettings* general_;
    UpdatesSettings* updates_;
    QWidget* visualSearch_ = nullptr;
    QWidget* models_ = nullptr;
};

} // namespace pebblenook::app
