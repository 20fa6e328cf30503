#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace pebblenook::app {

class AppModel;

// One search hit on one line: its picture, name, where it lives with size, date and
// length, why it matched, its camera and format line, and whether its drive can be
// reached now. It handles no clicks or keys; the list holding it does.
class ResultRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int pictureSide = 44;

    ResultRowWidget(AppModel& model, const SearchResult& hit, QWidget* parent = nullptr);

    const SearchResult& hit() const noexcept { return hit_; }

    QLabel& nameLabel() const { return *name_; }
    QLabel* reasonLabel() const { return reason_; }
    QLabel* mediaLabel() const { return media_; }
    // The row under the list's selection colour: its quieter lines take the selection's
    // text colour, since their usual grey reads poorly on it in a dark palette.
    void setSelected(bool selected);
    const std::vector<QLabel*>& quietLabels() const noexcept { return quiet_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A line that takes only the row's width, cut with "…" to it, instead of widening
    // the row (and the list with a sideways scroll bar).
    void fitToRow(QLabel& label);

    SearchResult hit_;
    QLabel* name_;
    QLabel* reason_ = nullptr;
    QLabel* media_ = nullptr;
    std::vector<QLabel*> quiet_;
    std::vector<std::pair<QLabel*, QString>> fitted_;
};

} // namespace pebblenook::app
