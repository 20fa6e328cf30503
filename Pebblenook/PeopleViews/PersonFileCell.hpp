#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class PersonFileTile;

// One photo or clip on a person's page: the tile, how many places hold the same
// picture, and the button that takes the person out of it. Cells are reused.
class PersonFileCell : public QWidget {
    Q_OBJECT

public:
    explicit PersonFileCell(const AppModel& model, QWidget* parent = nullptr);

    // `places` is set for a picture held in two places or more.
    void setFile(const SearchResult& hit, std::optional<int> places, bool selected, const QString& name);
    const std::optional<SearchResult>& hit() const { return hit_; }

    PersonFileTile* tile() const { return tile_; }
    QLabel* copiesLabel() const { return copies_; }
    QPushButton* notThemButton() const { return notThem_; }

Q_SIGNALS:
    void selectRequested(qint64 fileId);
    void openRequested(const pebblenook::SearchResult& hit);
    void menuRequested(const pebblenook::SearchResult& hit, const QPoint& globalPosition);
    void notThemRequested(const pebblenook::FileRecord& file);

private:
    const AppModel& model_;
    std::optional<SearchResult> hit_;
    PersonFileTile* tile_;
    QLabel* copies_;
    QPushButton* notThem_;
};

} // namespace pebblenook::app
