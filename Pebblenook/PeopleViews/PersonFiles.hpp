#pragma once

#include "Pebblenook/PeopleViews/ReusedCells.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace pebblenook::app {

class AppModel;
class PersonFileCell;

// "These are {name}": the photos and clips of a person, with a line on how many and
// how to take one out, or a line saying there are none yet.
class PersonFiles : public QWidget {
    Q_OBJECT

public:
    struct Content {
        const std::vector<SearchResult>* files = nullptr;
        const std::map<std::int64_t, int>* copies = nullptr;
        std::optional<std::int64_t> selected;
        QString name;
        std::optional<QString> driveName;
        // A load has finished; before that the empty line shows nothing.
        bool loaded = false;
        // Cells are made for this many files at most (the page raises it on scrolling).
        std::size_t cellLimit = 0;
    };

    explicit PersonFiles(const AppModel& model, QWidget* parent = nullptr);

    void setContent(const Content& content);

    QLabel* title() const { return title_; }
    QLabel* countLine() const { return count_; }
    QLabel* emptyLine() const { return empty_; }
    const std::vector<PersonFileCell*>& cells() const { return cells_.cells(); }

Q_SIGNALS:
    void selectRequested(qint64 fileId);
    void openRequested(const pebblenook::SearchResult& hit);
    void menuRequested(const pebblenook::SearchResult& hit, const QPoint& globalPosition);
    void notThemRequested(const pebblenook::FileRecord& file);

private:
    const AppModel& model_;
    QWidget* grid_;
    ReusedCells<PersonFileCell> cells_;
    QLabel* title_;
    QLabel* count_;
    QLabel* empty_;
};

} // namespace pebblenook::app
