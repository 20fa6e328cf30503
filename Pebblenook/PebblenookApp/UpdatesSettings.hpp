#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pebblenook::app {

// The settings' Updates section: the automatic-checks switch, the version and a
// check now, all through the shell's updater. A build that names no release feed
// says so, with both controls off and disabled.
class UpdatesSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit UpdatesSettings(QWidget* parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* automatic_;
    QPushButton* checkNow_;
    QLabel* noFeed_;
};

} // namespace pebblenook::app
