#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pebblenook::app {

// "You said Yes to 12 pictures." with Undo, after an answer to all faces shown.
class UndoAllBar : public QWidget {
    Q_OBJECT

public:
    explicit UndoAllBar(QWidget* parent = nullptr);

    void setAnswer(bool yes, int count);
    QLabel* text() const { return text_; }
    QPushButton* undoButton() const { return undo_; }

Q_SIGNALS:
    void undoRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* mark_;
    QLabel* text_;
    QPushButton* undo_;
};

} // namespace pebblenook::app
