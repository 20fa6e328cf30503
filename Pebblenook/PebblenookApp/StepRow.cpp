/*
 * Lays out one row: a fixed-width column holding a theme icon, or the style's standard pixmap
 * where the theme has none, beside a column of a plain-text headline over a wrapping secondary
 * text. The accessors read the labels back, and setText replaces the explanation after
 * construction.
 */
#include "Pebblenook/PebblenookApp/StepRow.hpp"

#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace pebblenook::app {

StepRow::StepRow(const QString& icon, QStyle::StandardPixmap fallback, const QString& title, const QString& text,
                 QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), text_(new QLabel(text, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    QIcon symbol = QIcon::fromTheme(icon);
    // fromTheme gives a null icon where the theme lacks the name; the fallback keeps the column
    // from standing empty.
    if (symbol.isNull()) symbol = QApplication::style()->standardIcon(fallback);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("symbol"));
    // The column is wider than the picture (30 against 22), so the text starts at the same place
    // in every row.
    mark->setFixedWidth(symbolColumn);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Shown in its own colours: the themes' icons here are full-colour pictures, which a
    // tint in the accent colour would turn into solid squares.
    mark->setPixmap(symbol.pixmap(QSize(symbolSide, symbolSide), devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_->setObjectName(QStringLiteral("title"));
    // Plain text, so characters that look like markup show as written.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Headline));
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    ViewStyle::makeSecondary(*text_);
    column->addWidget(title_);
    column->addWidget(text_);
    // Stretch 1 gives the text column all the spare width, leaving the symbol at its fixed size.
    row->addLayout(column, 1);
}

QString StepRow::title() const { return title_->text(); }

QString StepRow::text() const { return text_->text(); }

void StepRow::setText(const QString& text) { text_->setText(text); }

} // namespace pebblenook::app
