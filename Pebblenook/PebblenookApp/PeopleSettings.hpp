#pragma once

#include "Pebblenook/AppModel/LatestRequest.hpp"

#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class FacesDownloadRow;

// The settings' Find people section: the switch, the face-model download with its
// Stop button, the error, what the feature does and keeps private, and deleting
// every face with the models after a confirmation. A build that cannot fetch
// missing models says so and keeps the switch off.
class PeopleSettings : public QGroupBox {
    Q_OBJECT
public:
    struct Counts {
        std::int64_t faces = 0;
        std::int64_t people = 0;
        bool operator==(const Counts&) const = default;
    };

    explicit PeopleSettings(AppModel& model, QWidget* parent = nullptr);

    const Counts& counts() const noexcept { return counts_; }
    // The delete confirmation while it is up; none otherwise.
    QMessageBox* confirmation() const { return confirmation_; }
    // Re-reads what depends on the model files, which nothing announces.
    void refresh();

private:
    void reloadCounts();
    void askToDelete();

    AppModel& model_;
    Counts counts_;
    LatestRequest countsRequest_;
    QCheckBox* toggle_;
    FacesDownloadRow* download_;
    QLabel* error_;
    // Why the switch cannot be used in this build; hidden when it can.
    QLabel* limit_;
    QLabel* caption_;
    QWidget* deleteRow_;
    QPushButton* delete_;
    QLabel* countsText_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace pebblenook::app
