#pragma once

#include "Pebblenook/LibraryView/StatusPillTexts.hpp"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace pebblenook::app {

class AppModel;

// The one-line status of the whole catalogue: which drive's names are being read,
// which background pass runs where, why work is paused, or that all is up to date.
// It reads the model and changes nothing.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 380;
    static constexpr int symbolSide = 14;

    explicit StatusPill(AppModel& model, QWidget* parent = nullptr);

    StatusPillTexts::State state() const { return state_; }
    // The whole text, before it is shortened to fit.
    const QString& text() const { return text_; }
    QString help() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void showText();

    AppModel& model_;
    StatusPillTexts::State state_ = StatusPillTexts::State::upToDate;
    QString text_;
    QProgressBar* spinner_;
    QLabel* symbol_;
    QLabel* label_;
};

} // namespace pebblenook::app
