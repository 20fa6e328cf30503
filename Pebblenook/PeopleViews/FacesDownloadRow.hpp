#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pebblenook::app {

class AppModel;

// Progress of the face-model download with a Stop button, on the People page's
// turn-on screen and in the settings' people section. Stop asks the download to
// end and does nothing else: what the stopped download leaves behind is the model's.
class FacesDownloadRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int barMaxWidth = 260;
    // The bar's steps: fine enough that each whole percent moves it.
    static constexpr int barSteps = 1000;

    explicit FacesDownloadRow(QWidget* parent = nullptr);
    // Follows the model's face-model download. Stop still only signals: the host
    // hands it to whatever ends the model's download.
    explicit FacesDownloadRow(const AppModel& model, QWidget* parent = nullptr);

    // The fraction done, 0 to 1; none when no download runs (shown as 0).
    void setProgress(std::optional<double> fraction);
    // The download's own detail line (amount and time left); none to show the percentage.
    void setDetail(std::optional<QString> detail);

    QString caption() const;
    int barValue() const;

Q_SIGNALS:
    void stopRequested();

private:
    void refresh();

    std::optional<double> fraction_;
    std::optional<QString> detail_;
    QProgressBar* bar_;
    QPushButton* stop_;
    QLabel* caption_;
};

} // namespace pebblenook::app
