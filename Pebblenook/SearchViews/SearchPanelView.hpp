/*
 * Declares the quick-search panel widget and its static drive-grouping helper. The panel's state
 * is the raw typed query, the latest hits in the searcher's order, the chosen file id and a
 * searching flag. The list widget shows those hits regrouped by drive. Accessors hand out
 * references to child widgets the constructor always creates.
 */
#pragma once

#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace pebblenook::app {

class AppModel;
class DebouncedSearch;

// The quick-search panel's content: field, hits by drive, preview in step.
class SearchPanelView : public QWidget {
    Q_OBJECT
public:
    // The delay handed to the DebouncedSearch the constructor creates.
    static constexpr std::chrono::milliseconds searchDelay{120};
    // UTF-8 text; the constructor converts it with QString::fromUtf8.
    static constexpr const char* prompt = "Search every drive\u2026  e.g.  interview 2022 .mov";
    static constexpr const char* hintText = "Type a filename, a folder, a year, a drive name, or what's in the file.";
    static constexpr const char* noDrivesText = "No drives catalogued yet \u2014 plug one in, or open the Library.";

    // One drive's hits, in the searcher's order; never empty.
    struct Group {
        // The drive of the group's first hit.
        Drive drive;
        std::vector<SearchResult> items;
    };
    // What the body shows.
    enum class Body { results, noResults, nothing, hint };

    // onClose runs on Escape and after a hit actually opened; initialQuery is typed into the field
    // on each show not caused by the window system.
    explicit SearchPanelView(AppModel& model, std::function<void()> onClose, std::optional<QString> initialQuery = std::nullopt, QWidget* parent = nullptr);
    ~SearchPanelView() override;

    // The hits by drive, drives in order of their first hit.
    static std::vector<Group> groupedResults(const std::vector<SearchResult>& results);

    // The panel window was shown: the caret goes back into the search field.
    void panelShown();

    QLineEdit& searchField() const { return *field_; }
    QListWidget& list() const { return *list_; }
    QToolButton& clearButton() const { return *clear_; }
    QLabel& toastLabel() const { return *toast_; }
    QLabel& noDrivesLabel() const { return *noDrives_; }
    DebouncedSearch& search() const { return *search_; }
    const QString& query() const noexcept { return query_; }
    const std::vector<SearchResult>& results() const noexcept { return results_; }
    std::optional<std::int64_t> selected() const noexcept { return selected_; }
    bool searching() const noexcept { return searching_; }
    // Derived from hits, query and searching flag on each call, not stored.
    Body body() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule(const QString& text);
    void showResults();
    void rebuildList();
    void select(std::optional<std::int64_t> fileId);
    void move(int step);
    void syncQuickLook();
    void openSelected();
    void showBody();
    void showToast();
    bool handleKey(QKeyEvent& key);
    void showMenu(const QPoint& position);
    const SearchResult* hit(std::int64_t fileId) const;

    AppModel& model_;
    std::function<void()> onClose_;
    // Kept after use, so every such show types it again.
    std::optional<QString> initialQuery_;
    // The field's text untrimmed; only the search gets the trimmed text.
    QString query_;
    std::vector<SearchResult> results_;
    // Can name an id no current hit has; showResults then picks the first hit.
    std::optional<std::int64_t> selected_;
    // True from the search's start until its results arrive or the text changes again.
    bool searching_ = false;
    DebouncedSearch* search_;
    // Hands out tickets so that only the newest Quick Look probe may update the preview.
    LatestRequest quickLook_;

    QLineEdit* field_;
    QProgressBar* spinner_;
    QToolButton* clear_;
    QStackedWidget* body_;
    QListWidget* list_;
    QLabel* noResults_;
    QWidget* nothing_;
    QWidget* hint_;
    QLabel* noDrives_;
    QWidget* toastStrip_;
    QLabel* toast_;
    // Set while the list is made to follow `selected_`.
    bool following_ = false;
};

} // namespace pebblenook::app
