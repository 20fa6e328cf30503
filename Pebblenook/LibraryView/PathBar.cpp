/*
 * Builds the bar above a drive page's folder view and keeps it in step with a DrivePageModel.
 * Back, Forward and Up send their clicks to the model's goBack, goForward and goUp. The model's
 * folder, history and drive signals all run refresh, which sets the arrows' enabled state from the
 * model and rebuilds the breadcrumb buttons. Clicking a crumb sets the model's folder to that
 * crumb's path, and that rebuilds the crumbs in turn. The icons and list buttons only emit
 * layoutPicked; the owner shows the layout in force through showLayout.
 */
#include "Pebblenook/LibraryView/PathBar.hpp"

#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace pebblenook::app {

namespace {

// A navigation arrow (left, right or up) in the palette's button text colour, and in
// its disabled colour while the button cannot be used: the theme's arrows look alike
// either way, pale on a light palette and bright on a dark one.
QIcon arrowSymbol(Qt::ArrowType direction, const QPalette& palette) {
    QIcon icon;
    // Each icon holds two sets of pixmaps: Normal drawn from the Active palette group and Disabled
    // from the Disabled group, so Qt switches colours by itself when the button is enabled or
    // disabled. Four sizes per mode let Qt pick a sharp pixmap at 16, 22, 32 or 44 pixels.
    for (const auto& [mode, group] : {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
        for (const int side : {16, 22, 32, 44}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The shape is designed on a 16-pixel grid and scaled up; at side 32 the unit is 2, so
            // the pen is 3.2 pixels wide and the shaft runs from -10 to 10 around the centre.
            const double unit = side / 16.0;
            painter.setPen(QPen(palette.color(group, QPalette::ButtonText), 1.6 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Drawn pointing left, then turned.
            painter.translate(side / 2.0, side / 2.0);
            // The rotation is in degrees about the centre: 180 turns the left arrow to the right,
            // and 90 turns it clockwise on screen (y grows downward), so left becomes up. Any
            // other direction, LeftArrow included, stays unrotated.
            painter.rotate(direction == Qt::RightArrow ? 180 : direction == Qt::UpArrow ? 90 : 0);
            painter.drawLine(QPointF(-5 * unit, 0), QPointF(5 * unit, 0));
            painter.drawPolyline(QPolygonF({QPointF(0, -5 * unit), QPointF(-5 * unit, 0), QPointF(0, 5 * unit)}));
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

QToolButton* navigationButton(Qt::ArrowType direction, const char* help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    // The icon is set through whenPaletteChanges using the palette it passes in, so the arrow's
    // colours can follow that palette rather than the one in force now. direction is captured by
    // value because the lambda outlives this call.
    ViewStyle::whenPaletteChanges(*button, [direction](QWidget& widget, const QPalette& palette) {
        static_cast<QToolButton&>(widget).setIcon(arrowSymbol(direction, palette));
    });
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    button->setToolTip(QString::fromUtf8(help));
    return button;
}

} // namespace

PathBar::PathBar(DrivePageModel& page, QWidget* parent)
    : QWidget(parent), page_(page), back_(navigationButton(Qt::LeftArrow, backHelp, this)),
      forward_(navigationButton(Qt::RightArrow, forwardHelp, this)), up_(navigationButton(Qt::UpArrow, upHelp, this)),
      scroll_(new QScrollArea(this)), crumbRow_(new QWidget), crumbLayout_(new QHBoxLayout(crumbRow_)),
      icons_(new QToolButton(this)), list_(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(up_);
    row->addSpacing(4);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    row->addSpacing(4);

    crumbLayout_->setContentsMargins(0, 0, 0, 0);
    crumbLayout_->setSpacing(2);
    scroll_->setWidget(crumbRow_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(scroll_, 1);
    row->addSpacing(8);

    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // Both buttons get the same setup except for the grid flag and the name. The exclusive group
    // means checking one unchecks the other.
    for (auto [button, grid, name] : {std::tuple{icons_, true, "Icons"}, std::tuple{list_, false, "List"}}) {
        // Copied by name: clang 14 cannot capture a structured binding.
        ViewStyle::whenPaletteChanges(*button, [grid = grid](QWidget& widget, const QPalette& palette) {
            static_cast<QToolButton&>(widget).setIcon(ViewStyle::layoutSymbol(grid, palette.color(QPalette::ButtonText)));
        });
        button->setText(QString::fromLatin1(name));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setCheckable(true);
        button->setToolTip(QString::fromLatin1(layoutHelp));
        group->addButton(button);
        row->addWidget(button);
    }
    // A click only announces the choice; neither button changes the model. layoutPicked carries
    // DrivePageLayout's names for the two layouts.
    connect(icons_, &QToolButton::clicked, this, [this] { Q_EMIT layoutPicked(QString::fromLatin1(DrivePageLayout::grid)); });
    connect(list_, &QToolButton::clicked, this, [this] { Q_EMIT layoutPicked(QString::fromLatin1(DrivePageLayout::list)); });

    // The crumbs' width or the bar's changed (a new folder laid out, the window resized):
    // the current folder goes back to the trailing edge.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &PathBar::showCurrentFolder);
    // The arrows call the model directly; the bar learns the outcome only through the model's
    // signals below.
    connect(back_, &QToolButton::clicked, &page_, &DrivePageModel::goBack);
    connect(forward_, &QToolButton::clicked, &page_, &DrivePageModel::goForward);
    connect(up_, &QToolButton::clicked, &page_, &DrivePageModel::goUp);
    // Any of the three signals rebuilds every crumb, even when only the history changed.
    connect(&page_, &DrivePageModel::folderChanged, this, &PathBar::refresh);
    connect(&page_, &DrivePageModel::historyChanged, this, &PathBar::refresh);
    connect(&page_, &DrivePageModel::driveChanged, this, &PathBar::refresh);
    // Runs once now so that the arrows and crumbs match the model before its first signal.
    refresh();
}

void PathBar::showLayout(bool list) {
    // Calling setChecked does not emit clicked, so this never sends layoutPicked back. In the
    // exclusive group, checking list_ already unchecks icons_.
    list_->setChecked(list);
    icons_->setChecked(!list);
}

void PathBar::refresh() {
    back_->setEnabled(!page_.backStack().empty());
    forward_->setEnabled(!page_.forwardStack().empty());
    // Up is disabled while the model's folder is empty.
    up_->setEnabled(!page_.folder().empty());
    rebuildCrumbs();
}

void PathBar::rebuildCrumbs() {
    // takeAt(0) empties the layout, including last time's trailing stretch; that item has no
    // widget and is only deleted. Crumb widgets are hidden at once because their deletion waits
    // for the event loop.
    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        // Later: the crumb being clicked may be the one that asked for this.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Only crumb buttons are kept here, not the chevrons between them.
    crumbs_.clear();
    const auto crumbs = page_.breadcrumbs();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        // With three crumbs, i = 2 is the last one: it is drawn bold, gets the hereHelp tooltip
        // and skips the secondary styling.
        const bool last = i + 1 == crumbs.size();
        // A chevron goes between two crumbs, never before the first one.
        if (i > 0) {
            auto* chevron = new QLabel(QStringLiteral("\u203A"), crumbRow_);
            ViewStyle::follow(*chevron, QPalette::WindowText, [](const QPalette& p) { return ViewStyle::awayColor(p); });
            crumbLayout_->addWidget(chevron);
        }
        auto* button = new QToolButton(crumbRow_);
        button->setText(crumbs[i].name);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 4px; }"));
        QFont font = button->font();
        font.setWeight(last ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        if (!last) ViewStyle::makeSecondary(*button, QPalette::ButtonText);
        button->setToolTip(last ? QString::fromLatin1(hereHelp) : QStringLiteral("Go to ") + crumbs[i].name);
        // The path is captured by value, so the button still works after the local crumbs list is
        // gone.
        connect(button, &QToolButton::clicked, this, [this, path = crumbs[i].path] { page_.setFolder(path); });
        crumbLayout_->addWidget(button);
        crumbs_.push_back(button);
    }
    // The stretch keeps the crumbs at the start of the row when they fit without scrolling.
    crumbLayout_->addStretch(1);
    // The crumbs are laid out later; their new width, if any, scrolls again.
    QTimer::singleShot(0, this, &PathBar::showCurrentFolder);
}

void PathBar::showCurrentFolder() {
    // The last crumb ends the row, so the end of the row is its trailing edge.
    QScrollBar& bar = *scroll_->horizontalScrollBar();
    // When the crumbs fit, the maximum is 0, so the row stays at its start.
    bar.setValue(bar.maximum());
}

} // namespace pebblenook::app
