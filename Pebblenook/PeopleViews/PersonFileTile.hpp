#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;

namespace pebblenook::app {

class DriveChip;
class Thumb;

// One photo or clip of a person: its picture, name, where the person is seen,
// camera facts and drive. A click selects it, a double click opens it.
class PersonFileTile : public QWidget {
    Q_OBJECT

public:
    static constexpr int pictureSide = 196;
    static constexpr int padding = 6;

    explicit PersonFileTile(QWidget* parent = nullptr);

    void setResult(const SearchResult& hit, std::optional<std::filesystem::path> picture,
                   std::vector<std::filesystem::path> frames);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    Thumb* thumb() const { return thumb_; }
    QLabel* name() const { return name_; }
    QLabel* why() const { return why_; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    QString fullName_;
    bool selected_ = false;
    Thumb* thumb_;
    QLabel* name_;
    QLabel* why_;
    QLabel* mediaLine_;
    DriveChip* drive_;
};

} // namespace pebblenook::app
