/*
 * Builds the what's-new sheet: a title naming this release, one StepRow for each WhatsNew item in
 * list order, a stretch, then help and Got It buttons. Got It, or Return or Enter, calls the
 * owner's onClose_ when one was given.
 */
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"

#include "Pebblenook/PebblenookApp/SheetParts.hpp"
#include "Pebblenook/PebblenookApp/StepRow.hpp"
#include "Pebblenook/PebblenookApp/WhatsNew.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

// With a release of "1.5" this reads "What's New in Pebblenook 1.5".
QString WhatsNewView::title() { return QStringLiteral("What's New in Pebblenook ") + WhatsNew::release; }

WhatsNewView::WhatsNewView(AppModel& model, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), onClose_(std::move(onClose)) {
    QVBoxLayout* column = SheetParts::column(*this);
    column->addWidget(SheetParts::title(title(), this));
    for (const WhatsNew::Item& item : WhatsNew::items()) {
        auto* row = new StepRow(item.icon, item.fallback, item.title, item.text, this);
        // Item 2 becomes "item2", so each note's row can be found by name.
        row->setObjectName(QStringLiteral("item%1").arg(item.id));
        column->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SheetParts::helpButton(this));
    buttons->addStretch(1);
    gotIt_ = SheetParts::gotItButton(this);
    buttons->addWidget(gotIt_);
    // A taller window's room goes here: the steps keep their own height, their
    // titles beside their symbols.
    column->addStretch(1);
    column->addLayout(buttons);
    connect(gotIt_, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    SheetParts::keepFitted(*this);
}

// Return and keypad Enter click Got It, and so close the sheet; other keys go to QWidget.
void WhatsNewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        gotIt_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QSize WhatsNewView::sizeHint() const { return SheetParts::fittedSize(*this); }

} // namespace pebblenook::app
