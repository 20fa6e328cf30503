#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class FacesDownloadRow;

// The People page while Find people is off and no face is stored: what it does,
// the button that turns it on (with the size of the models it downloads) or, in a
// build that can neither find nor fetch the models, why not; the download's
// progress while it runs, its last error and the privacy note.
class PeopleTurnOn : public QWidget {
    Q_OBJECT

public:
    explicit PeopleTurnOn(AppModel& model, QWidget* parent = nullptr);

    QPushButton* turnOnButton() const { return turnOn_; }
    QString caption() const;
    QString error() const;
    FacesDownloadRow* downloadRow() const { return download_; }

private:
    void refresh();

    AppModel& model_;
    QPushButton* turnOn_;
    QLabel* caption_;
    QLabel* limit_;
    FacesDownloadRow* download_;
    QLabel* error_;
};

} // namespace pebblenook::app
