/*
 * Builds the panel shown in place of the results when a search finds nothing. It is a centred
 * column of a symbol, a bold title, a wrapping description and a Clear Filters button, held
 * between two equal stretches. present() fills these from the query and from whether filters are
 * set, and a click on the button is passed on as clearFiltersClicked. title(), description() and
 * offersClearFilters() read back what present() last set.
 */
#include "Pebblenook/SearchViews/ResultsEmptyState.hpp"

#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pebblenook::app {

ResultsEmptyState::ResultsEmptyState(QWidget* parent)
    : QWidget(parent),
      symbol_(new QLabel(this)),
      title_(new QLabel(this)),
      description_(new QLabel(this)),
      clear_(new QPushButton(QStringLiteral("Clear Filters"), this)) {
    title_->setObjectName(QStringLiteral("title"));
    description_->setObjectName(QStringLiteral("description"));
    clear_->setObjectName(QStringLiteral("clearFilters"));
    QFont big = font();
    // The title is one and a half times the widget's own font size, so a 10 pt font gives a 15 pt
    // title.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setWeight(QFont::Bold);
    title_->setFont(big);
    description_->setWordWrap(true);
    ViewStyle::makeSecondary(*description_);
    ViewStyle::makeSecondary(*symbol_);
    for (QLabel* label : {symbol_, title_, description_}) label->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    // Without an alignment the wrapped line takes the column's width and the height that width needs.
    column->addWidget(description_);
    column->addWidget(clear_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(clear_, &QPushButton::clicked, this, &ResultsEmptyState::clearFiltersClicked);
}

QString ResultsEmptyState::filteredDescription(const QString& query) {
    return QStringLiteral("Nothing matches “") + query + QStringLiteral("” with these filters.");
}

void ResultsEmptyState::present(const QString& query, bool filtered) {
    QIcon icon = QIcon::fromTheme(QStringLiteral("edit-find"));
    // Falls back to the style's own icon when the theme has no icon named edit-find.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    symbol_->setPixmap(icon.pixmap(48, 48));
    if (filtered) {
        title_->setText(QStringLiteral("No Results"));
        description_->setText(filteredDescription(query));
    } else {
        title_->setText(QStringLiteral("No Results for “") + query + QStringLiteral("”"));
        description_->setText(QStringLiteral("Check the spelling or try a new search."));
    }
    // The button is offered only in the filtered case, since only there can clearing filters bring
    // hits back.
    clear_->setVisible(filtered);
}

QString ResultsEmptyState::title() const { return title_->text(); }
QString ResultsEmptyState::description() const { return description_->text(); }
// Reads isHidden rather than isVisible, so the answer holds even before the panel itself is shown.
bool ResultsEmptyState::offersClearFilters() const { return !clear_->isHidden(); }

} // namespace pebblenook::app
