#pragma once

#include <QGroupBox>

class QCheckBox;

namespace pebblenook::app {

// The settings' Updates section: the automatic-checks switch, the version and a
// check now, all through the shell's updater.
class UpdatesSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit UpdatesSettings(QWidget* parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* automatic_;
};

} // namespace pebblenook::app
