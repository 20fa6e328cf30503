#pragma once

#include "PebblenookCore/Catalog/DuplicateScope.hpp"
#include "PebblenookCore/Catalog/DuplicateSet.hpp"

#include <QWidget>

#include <functional>

class QPushButton;

namespace pebblenook::app {

class AppModel;

// One set of identical files on the duplicates page: the first copy's picture and
// name, how many copies on how many drives and the bytes the extra copies take;
// opened, the review button and one line per copy with a button to show it.
class DuplicateSetRow : public QWidget {
    Q_OBJECT
public:
    DuplicateSetRow(AppModel& model, DuplicateSet set, DuplicateScope scope, std::function<void()> onChange,
                    QWidget* parent = nullptr);

    const DuplicateSet& set() const noexcept { return set_; }
    bool expanded() const noexcept { return expanded_; }
    void setExpanded(bool expanded);

    // "3 copies on 2 drives · 1 GB each".
    static QString setLine(const DuplicateSet& set);
    // Bytes of the copies beyond the first, as the scope counts them.
    static std::int64_t extraBytes(const DuplicateSet& set, DuplicateScope scope);
    // The title of a copy's button: show it now, or once its drive is back.
    static QString revealTitle(const Drive& drive);
    static QString reviewTitle(bool reviewed);

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void toggleReview();
    // The copy's drive as the model knows it now, else as the set was read.
    Drive currentDrive(const DuplicateCopy& copy) const;

    AppModel& model_;
    DuplicateSet set_;
    DuplicateScope scope_;
    std::function<void()> onChange_;
    bool expanded_ = false;
    QWidget* label_;
    QWidget* details_;
};

} // namespace pebblenook::app
