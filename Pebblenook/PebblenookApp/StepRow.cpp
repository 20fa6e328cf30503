#include "Pebblenook/PebblenookApp/StepRow.hpp"

#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// The icon's shape filled with `color`, as a template symbol is drawn.
QPixmap tinted(const QIcon& icon, int side, qreal scale, const QColor& color) {
    QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

StepRow::StepRow(const QString& icon, QStyle::StandardPixmap fallback, const QString& title, const QString& text,
                 QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), text_(new QLabel(text, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    QIcon symbol = QIcon::fromTheme(icon);
    if (symbol.isNull()) symbol = QApplication::style()->standardIcon(fallback);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("symbol"));
    mark->setFixedWidth(symbolColumn);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mark->setPixmap(tinted(symbol, symbolSide, devicePixelRatioF(), PeopleStyle::accent(palette())));
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Headline));
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    QPalette secondary = text_->palette();
    secondary.setColor(QPalette::WindowText, ViewStyle::secondaryColor(secondary));
    text_->setPalette(secondary);
    column->addWidget(title_);
    column->addWidget(text_);
    row->addLayout(column, 1);
}

QString StepRow::title() const { return title_->text(); }

QString StepRow::text() const { return text_->text(); }

void StepRow::setText(const QString& text) { text_->setText(text); }

} // namespace pebblenook::app
