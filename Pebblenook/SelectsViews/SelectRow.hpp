#pragma once

#include "PebblenookCore/Media/Select.hpp"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace pebblenook::app {

class AppModel;

// One select of the Selects window: kind, clip name with its drive, in and out
// timecodes with the length, the note (stored on Return), open and remove.
class SelectRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 12;
    static constexpr int verticalMargin = 4;
    static constexpr int kindWidth = 32;
    static constexpr int lineSpacing = 3;

    SelectRow(AppModel& model, const Select& select, QWidget* parent = nullptr);

    // A time within the clip as the clip's own source timecode.
    static QString tc(double seconds, const ClipMedia& media);
    // "00:00:01:00 – 00:00:03:00  ·  0:02"
    static QString timesLine(const Select& select);

    const Select& select() const { return select_; }

private:
    AppModel& model_;
    Select select_;
    QLineEdit* note_;
};

} // namespace pebblenook::app
