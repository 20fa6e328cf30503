#pragma once

#include "Pebblenook/PeopleViews/ReusedCells.hpp"
#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace pebblenook::app {

class FaceReviewCell;

// "Is this {name}?": the first suggested faces of a person with Yes and No under
// each, the answer for all of them at once and how many more wait.
class FaceReview : public QWidget {
    Q_OBJECT

public:
    // Faces on screen at once; answering them brings up the next ones.
    static constexpr int shownFaces = 12;

    explicit FaceReview(CatalogPaths paths, QWidget* parent = nullptr);

    // Every suggestion loaded, best first; the first shownFaces get a cell.
    void setFaces(const std::vector<FaceEntry>& waiting, const QString& name);

    const std::vector<FaceReviewCell*>& cells() const { return cells_.cells(); }
    QLabel* title() const { return title_; }
    QLabel* hint() const { return hint_; }
    QLabel* allSameQuestion() const { return question_; }
    QPushButton* yesToAllButton() const { return yesToAll_; }
    QPushButton* noToAllButton() const { return noToAll_; }
    // The answer-all row is shown for two faces or more.
    bool showsAnswerAll() const;

Q_SIGNALS:
    void answered(const pebblenook::FaceEntry& face, bool yes);
    void answeredAll(bool yes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CatalogPaths paths_;
    QWidget* grid_;
    ReusedCells<FaceReviewCell> cells_;
    QLabel* title_;
    QLabel* explanation_;
    QWidget* answerAll_;
    QLabel* question_;
    QPushButton* yesToAll_;
    QPushButton* noToAll_;
    QLabel* hint_;
};

} // namespace pebblenook::app
