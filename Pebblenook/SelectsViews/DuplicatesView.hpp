#pragma once

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/DuplicateScope.hpp"
#include "PebblenookCore/Catalog/DuplicateSet.hpp"
#include "PebblenookCore/Catalog/DuplicateSummary.hpp"

#include <QWidget>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pebblenook::app {

class AppModel;

// The duplicates page of the library window.
class DuplicatesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int setLimit = 300;
    // A status change reloads an empty page only this long after the last reload began.
    static constexpr std::chrono::seconds statusReloadSpacing{5};

    explicit DuplicatesView(AppModel& model, QWidget* parent = nullptr);

    // Reads the summary, then the sets; only the newest reload's answer is shown.
    void reload();
    DuplicateScope scope() const noexcept { return scope_; }
    void setScope(DuplicateScope scope);
    bool showReviewed() const noexcept { return showReviewed_; }
    void setShowReviewed(bool show);
    const std::vector<DuplicateSet>& sets() const noexcept { return sets_; }
    const std::optional<DuplicateSummary>& summary() const noexcept { return summary_; }

    // "12 files on more than one drive · 3.4 GB in the copies on other drives · 2 marked OK".
    static QString summaryLine(const DuplicateSummary& summary, DuplicateScope scope);
    static QString pendingLine(std::int64_t pending);
    static QString emptyTitle(const std::optional<DuplicateSummary>& summary);
    static QString emptyDescription(const std::optional<DuplicateSummary>& summary, DuplicateScope scope,
                                    bool showReviewed);
    static QString footer();

Q_SIGNALS:
    // A reload's answer was applied.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(std::optional<DuplicateSummary> summary, std::vector<DuplicateSet> sets);
    void statusChanged();

    AppModel& model_;
    DuplicateScope scope_ = DuplicateScope::differentDrives;
    bool showReviewed_ = false;
    std::vector<DuplicateSet> sets_;
    std::optional<DuplicateSummary> summary_;
    int loadGeneration_ = 0;
    Date lastLoad_{Date::duration(-1e300)};

    QLabel* summaryLine_;
    QLabel* pendingLine_;
    std::vector<QToolButton*> scopeButtons_;
    QCheckBox* showReviewedBox_;
    QStackedWidget* body_;
    QVBoxLayout* rows_;
    QLabel* footer_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
};

} // namespace pebblenook::app
