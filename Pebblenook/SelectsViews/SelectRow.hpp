#pragma once

#include "PebblenookCore/Media/Select.hpp"

#include <QString>
#include <QWidget>

#include <optional>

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

    // A note being typed, not yet stored: the list makes its rows again whenever a
    // select or a drive changes, and the row made next takes it over.
    struct Draft {
        QString text;
        int cursor = 0;
        bool focused = false;
    };
    // None when the note shows what is stored and has no keyboard.
    std::optional<Draft> draft() const;
    void restore(const Draft& draft);
    // Drops what was typed and not stored: the note field shows the stored note again.
    void showStoredNote();

private:
    AppModel& model_;
    Select select_;
    QLineEdit* note_;
};

} // namespace pebblenook::app
