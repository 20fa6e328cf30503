#pragma once

#include "Pebblenook/SearchViews/ResultFilter.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace pebblenook::app {

class AppModel;

// The strip of filter controls over the search results: the kind of file, the drive,
// the date and, when the catalogue has anything to offer for them, camera, format and
// person menus, then Clear Filters while a filter is set. The controls show the filter
// handed in and announce every edit; the lists come from the model and follow it.
class ResultFilterBar : public QWidget {
    Q_OBJECT
public:
    // The first that fits the width: kind as buttons on one row, kind as a menu on
    // one row, or two rows with the media menus and Clear Filters on the second.
    enum class Arrangement { buttons, menu, twoRows };

    static constexpr int controlSpacing = 10;
    static constexpr int rowSpacing = 6;
    static constexpr int sidePadding = 12;
    static constexpr int endPadding = 7;
    static constexpr int yearsListed = 16;
    // Characters of a drive's name the drive menu shows before cutting it, so that one
    // long name does not push the other controls onto a second row.
    static constexpr int driveNameRoom = 18;

    explicit ResultFilterBar(AppModel& model, QWidget* parent = nullptr);

    void setFilter(const ResultFilter& filter);
    const ResultFilter& filter() const noexcept { return filter_; }
    Arrangement arrangement() const noexcept { return arrangement_; }

    // The date menu's choices: the four presets, then sixteen years from `currentYear` down.
    static std::vector<ResultFilter::When> dateChoices(int currentYear);
    // The title of a kind in the kind buttons ("All", "Photos"...) and in the kind menu ("All types"...).
    static QString kindButtonTitle(ResultFilter::Kind kind);
    static QString kindMenuTitle(ResultFilter::Kind kind);

Q_SIGNALS:
    // The user changed the filter with one of the controls.
    void filterEdited(const pebblenook::app::ResultFilter& filter);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void edit(const ResultFilter& filter);
    // Stores a value, or none, into one field of the filter as an edit.
    template <class Value>
    std::function<void(std::optional<Value>)> storeInto(std::optional<Value> ResultFilter::*field);
    void refresh();
    void fillDriveMenu();
    void fillDateMenu();
    void fillCameraMenu();
    void fillFormatMenu();
    void fillPersonMenu();
    Arrangement fitting() const;
    void arrange();
    // The camera, format and person menus that have something to offer, and Clear Filters while a filter is set.
    std::vector<QWidget*> mediaControls() const;
    int rowWidth(bool kindButtons) const;

    AppModel& model_;
    ResultFilter filter_;
    Arrangement arrangement_ = Arrangement::buttons;

    QWidget* kindButtons_;
    QButtonGroup* kindGroup_;
    QComboBox* kindMenu_;
    QComboBox* driveMenu_;
    std::vector<ResultFilter::Place> drivePlaces_;  // one per item; separators hold `any`
    QComboBox* dateMenu_;
    std::vector<ResultFilter::When> dateChoices_;   // the same
    QToolButton* cameraMenu_;
    QToolButton* formatMenu_;
    QToolButton* personMenu_;
    QToolButton* clear_;
    QVBoxLayout* rows_;
    QHBoxLayout* firstRow_;
    QHBoxLayout* secondRow_;
};

} // namespace pebblenook::app
