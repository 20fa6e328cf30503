#include "Pebblenook/LibraryView/PathBar.hpp"

#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace pebblenook::app {

namespace {

QToolButton* navigationButton(const char* icon, QStyle::StandardPixmap standard, const char* help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    // The style's own arrow where the icon theme has none, so the button never shows blank.
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), parent->style()->standardIcon(standard)));
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    button->setToolTip(QString::fromUtf8(help));
    return button;
}

} // namespace

PathBar::PathBar(DrivePageModel& page, QWidget* parent)
    : QWidget(parent), page_(page), back_(navigationButton("go-previous", QStyle::SP_ArrowBack, backHelp, this)),
      forward_(navigationButton("go-next", QStyle::SP_ArrowForward, forwardHelp, this)),
      up_(navigationButton("go-up", QStyle::SP_ArrowUp, upHelp, this)),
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
    for (auto [button, grid, name] : {std::tuple{icons_, true, "Icons"}, std::tuple{list_, false, "List"}}) {
        ViewStyle::whenPaletteChanges(*button, [grid](QWidget& widget, const QPalette& palette) {
            static_cast<QToolButton&>(widget).setIcon(ViewStyle::layoutSymbol(grid, palette.color(QPalette::ButtonText)));
        });
        button->setText(QString::fromLatin1(name));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setCheckable(true);
        button->setToolTip(QString::fromLatin1(layoutHelp));
        group->addButton(button);
        row->addWidget(button);
    }
    connect(icons_, &QToolButton::clicked, this, [this] { Q_EMIT layoutPicked(QString::fromLatin1(DrivePageLayout::grid)); });
    connect(list_, &QToolButton::clicked, this, [this] { Q_EMIT layoutPicked(QString::fromLatin1(DrivePageLayout::list)); });

    connect(back_, &QToolButton::clicked, &page_, &DrivePageModel::goBack);
    connect(forward_, &QToolButton::clicked, &page_, &DrivePageModel::goForward);
    connect(up_, &QToolButton::clicked, &page_, &DrivePageModel::goUp);
    connect(&page_, &DrivePageModel::folderChanged, this, &PathBar::refresh);
    connect(&page_, &DrivePageModel::historyChanged, this, &PathBar::refresh);
    connect(&page_, &DrivePageModel::driveChanged, this, &PathBar::refresh);
    refresh();
}

void PathBar::showLayout(bool list) {
    list_->setChecked(list);
    icons_->setChecked(!list);
}

void PathBar::refresh() {
    back_->setEnabled(!page_.backStack().empty());
    forward_->setEnabled(!page_.forwardStack().empty());
    up_->setEnabled(!page_.folder().empty());
    rebuildCrumbs();
}

void PathBar::rebuildCrumbs() {
    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        // Later: the crumb being clicked may be the one that asked for this.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    crumbs_.clear();
    const auto crumbs = page_.breadcrumbs();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const bool last = i + 1 == crumbs.size();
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
        connect(button, &QToolButton::clicked, this, [this, path = crumbs[i].path] { page_.setFolder(path); });
        crumbLayout_->addWidget(button);
        crumbs_.push_back(button);
    }
    crumbLayout_->addStretch(1);
    // The current folder stays in view at the trailing edge.
    QTimer::singleShot(0, this, [this] {
        if (!crumbs_.empty()) scroll_->ensureWidgetVisible(crumbs_.back(), 0, 0);
    });
}

} // namespace pebblenook::app
