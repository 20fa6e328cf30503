// The overview of the People page: header, status, first-folder row and the grids.
#include "Pebblenook/PeopleViews/PeoplePage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/CellButton.hpp"
#include "Pebblenook/PeopleViews/FaceGroupCell.hpp"
#include "Pebblenook/PeopleViews/PeopleGrid.hpp"
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonCell.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

using Style = PeopleStyle::TextStyle;

// Every label made here wraps its text and shows it as plain text, so catalogue names are never
// read as rich text. A colour overrides only WindowText in the label's own palette.
QLabel* label(const QString& text, const QFont& font, std::optional<QColor> colour, QWidget* parent,
              const char* name = nullptr) {
    auto* made = new QLabel(text, parent);
    if (name != nullptr) made->setObjectName(QString::fromLatin1(name));
    made->setFont(font);
    made->setWordWrap(true);
    made->setTextFormat(Qt::PlainText);
    if (colour) {
        QPalette palette = made->palette();
        palette.setColor(QPalette::WindowText, *colour);
        made->setPalette(palette);
    }
    return made;
}

// Returns the holder widget and hands back its zero-margin vertical layout through the out
// parameter, which the caller then fills.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* holder = new QWidget(parent);
    *layout = new QVBoxLayout(holder);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return holder;
}

} // namespace

QWidget* PeoplePage::buildOverview() {
    // The content widget has no parent yet; the scroll area's setWidget takes ownership of it.
    // overview_ must already exist, because its scroll bar is connected below.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addWidget(buildHeader(content));
    layout->addWidget(buildSections(content));
    layout->addWidget(label(PeoplePageText::privacy, PeopleStyle::font(font(), Style::Caption),
                            PeopleStyle::tertiary(palette()), content, "privacy"));
    // The trailing stretch keeps the sections at the top when the content is shorter than the
    // viewport.
    layout->addStretch();
    // Each scroll step has the grids create the cells whose slots have just come into view.
    connect(overview_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PeoplePage::makeVisibleCells);
    return content;
}

QWidget* PeoplePage::buildHeader(QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    QWidget* header = column(parent, 6, &layout);

    // refreshHeader sets the title text; the label stays empty until then.
    title_ = label(QString(), PeopleStyle::font(font(), Style::Title2, QFont::DemiBold), std::nullopt, header, "title");
    layout->addWidget(title_);

    pickerRow_ = new QWidget(header);
    auto* row = new QHBoxLayout(pickerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new QLabel(PeoplePageText::showPeopleFrom, pickerRow_));
    picker_ = new QComboBox(pickerRow_);
    picker_->setObjectName(QStringLiteral("drivePicker"));
    picker_->setAccessibleName(PeoplePageText::showPeopleFromLabel);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user's choice, not on refreshPicker's setCurrentIndex, so
    // refilling the picker never writes back to the model. The all-drives item carries no data, so
    // its invalid QVariant clears the filter.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        model_.setPeopleDriveId(id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt);
    });
    row->addWidget(picker_);
    row->addStretch();
    layout->addWidget(pickerRow_);

    firstWords_ = label(QString(), PeopleStyle::font(font(), Style::Callout, QFont::DemiBold), std::nullopt, header,
                        "firstWords");
    layout->addWidget(firstWords_);

    QVBoxLayout* statusLayout = nullptr;
    QWidget* status = column(header, 6, &statusLayout);
    status->setObjectName(QStringLiteral("statusLines"));
    // The status column's layout is kept so that refreshHeader can empty it and refill it with one
    // label per line.
    statusBox_ = statusLayout;
    layout->addWidget(status);

    layout->addWidget(buildFirstRow(header));
    return header;
}

QWidget* PeoplePage::buildFirstRow(QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    firstRow_ = column(parent, 6, &layout);
    firstRow_->setObjectName(QStringLiteral("firstRow"));
    // The top margin of 4 sets the row slightly apart from the status lines above it.
    layout->setContentsMargins(0, 4, 0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    lookFirst_ = new QPushButton(firstRow_);
    lookFirst_->setObjectName(QStringLiteral("lookFirst"));
    lookFirst_->setToolTip(PeoplePageText::lookFirstHelp);
    connect(lookFirst_, &QPushButton::clicked, this, &PeoplePage::startPickingFirst);
    buttons->addWidget(lookFirst_);
    stopFirst_ = new QPushButton(PeoplePageText::stopLookingFirst, firstRow_);
    stopFirst_->setObjectName(QStringLiteral("stopFirst"));
    connect(stopFirst_, &QPushButton::clicked, this, &PeoplePage::stopLookingFirst);
    buttons->addWidget(stopFirst_);
    buttons->addStretch();
    layout->addLayout(buttons);

    const QFont caption = PeopleStyle::font(font(), Style::Caption);
    firstHint_ = label(PeoplePageText::firstFolderHint, caption, PeopleStyle::secondary(palette()), firstRow_,
                       "firstHint");
    layout->addWidget(firstHint_);
    // The red error label stays empty and hidden until chooseFirst stores an error text.
    firstTroubleLabel_ = label(QString(), caption, QColor(Qt::red), firstRow_, "firstTrouble");
    layout->addWidget(firstTroubleLabel_);
    return firstRow_;
}

QWidget* PeoplePage::buildSections(QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    QWidget* sections = column(parent, 18, &layout);

    // All three grids use the default metrics; refreshGrids supplies their cell counts, heights
    // and factories.
    peopleGrid_ = new PeopleGrid(sections);
    peopleGrid_->setObjectName(QStringLiteral("peopleGrid"));
    layout->addWidget(peopleGrid_);

    QVBoxLayout* groupsLayout = nullptr;
    groupsBlock_ = column(sections, 18, &groupsLayout);
    QVBoxLayout* headingLayout = nullptr;
    QWidget* heading = column(groupsBlock_, 4, &headingLayout);
    headingLayout->addWidget(label(PeoplePageText::whoIsThis, PeopleStyle::font(font(), Style::Headline), std::nullopt,
                                   heading));
    headingLayout->addWidget(label(PeoplePageText::groupsExplained, PeopleStyle::font(font(), Style::Callout),
                                   PeopleStyle::secondary(palette()), heading));
    groupsLayout->addWidget(heading);
    groupsGrid_ = new PeopleGrid(groupsBlock_);
    groupsGrid_->setObjectName(QStringLiteral("groupsGrid"));
    groupsLayout->addWidget(groupsGrid_);
    layout->addWidget(groupsBlock_);

    QVBoxLayout* singlesLayout = nullptr;
    singlesBlock_ = column(sections, 8, &singlesLayout);
    singlesToggle_ = new QToolButton(singlesBlock_);
    singlesToggle_->setObjectName(QStringLiteral("singlesToggle"));
    singlesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    singlesToggle_->setAutoRaise(true);
    singlesToggle_->setToolTip(PeoplePageText::singlesHelp);
    // The toggle flips showSingles_ through setShowSingles, which also updates the arrow, the text
    // and the grid's visibility.
    connect(singlesToggle_, &QToolButton::clicked, this, [this] { setShowSingles(!showSingles_); });
    singlesLayout->addWidget(singlesToggle_, 0, Qt::AlignLeft);
    singlesText_ = label(PeoplePageText::singlesExplained, PeopleStyle::font(font(), Style::Callout),
                         PeopleStyle::secondary(palette()), singlesBlock_, "singlesText");
    singlesLayout->addWidget(singlesText_);
    singlesGrid_ = new PeopleGrid(singlesBlock_);
    singlesGrid_->setObjectName(QStringLiteral("singlesGrid"));
    singlesLayout->addWidget(singlesGrid_);
    layout->addWidget(singlesBlock_);

    QVBoxLayout* emptyLayout = nullptr;
    empty_ = column(sections, 8, &emptyLayout);
    empty_->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->setContentsMargins(0, 30, 0, 0);
    auto* symbol = new QLabel(empty_);
    // Uses the theme's icon when the platform theme has one, and otherwise the style's question
    // icon.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("avatar-default"), style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    symbol->setPixmap(icon.pixmap(40, 40));
    emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* emptyTitle = label(PeoplePageText::noFacesYet, PeopleStyle::font(font(), Style::Title3, QFont::DemiBold),
                             std::nullopt, empty_);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyText_ = label(QString(), font(), PeopleStyle::secondary(palette()), empty_, "emptyText");
    emptyText_->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText_);
    layout->addWidget(empty_);
    return sections;
}

void PeoplePage::refreshPicker() {
    const auto& drives = model_.drives();
    // The picker shows only with two or more drives; with one drive there is nothing to choose
    // between.
    pickerRow_->setVisible(drives.size() >= 2);
    picker_->clear();
    picker_->addItem(PeoplePageText::allDrives);
    // Index 0 is all drives and index 1 is the separator, so the drives start at index 2.
    picker_->insertSeparator(1);
    for (const Drive& drive : drives) {
        picker_->addItem(QString::fromStdString(drive.name), QVariant::fromValue(qlonglong(drive.id)));
    }
    const auto filter = model_.peopleDriveId();
    // findData returns -1 when the filter's drive is not in the list, which leaves the combo with
    // no selection.
    picker_->setCurrentIndex(filter ? picker_->findData(QVariant::fromValue(qlonglong(*filter))) : 0);
}

void PeoplePage::refreshHeader() {
    const std::optional<Drive> filtered = drive();
    title_->setText(PeoplePageText::title(filtered));

    const auto words = firstWords();
    firstWords_->setText(words.value_or(QString()));
    firstWords_->setVisible(model_.facesOn() && words.has_value());

    // Calling takeAt(0) until it returns null removes every old status label. Deleting each widget
    // takes it off the screen before the item itself is freed.
    while (QLayoutItem* item = statusBox_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont callout = PeopleStyle::font(font(), Style::Callout);
    for (const QString& line : statusLines()) {
        // New labels are parented to the status column, which is the layout's parent widget.
        statusBox_->addWidget(label(line, callout, PeopleStyle::secondary(palette()), statusBox_->parentWidget()));
    }
    emptyText_->setText(PeoplePageText::emptyDescription(filtered));
    refreshFirstRow();
}

void PeoplePage::refreshFirstRow() {
    // The row is hidden when faces are off or when facesDownload is true.
    firstRow_->setVisible(model_.facesOn() && !model_.facesDownload());
    lookFirst_->setText(first_ ? PeoplePageText::lookInDifferentFolderFirst : PeoplePageText::lookInFolderFirst);
    stopFirst_->setVisible(first_.has_value());
    firstHint_->setVisible(!first_);
    firstTroubleLabel_->setText(firstTrouble_.value_or(QString()));
    firstTroubleLabel_->setVisible(firstTrouble_.has_value());
}

void PeoplePage::refreshGrids() {
    const CatalogPaths paths = model_.catalog().paths();

    // Cells are as tall as the tallest a person can have: one with faces to check.
    Person tallest;
    tallest.name = "M";
    tallest.toReview = 1;
    // The probe is measured once through sizeHint and destroyed when this call ends; only its
    // height is kept, and every person cell shares it.
    PersonCell personProbe(paths, tallest);
    // The factory reads people_ by index when a cell is finally made. That is why setCells must
    // run again here whenever people_ is replaced.
    peopleGrid_->setCells(int(people_.size()), personProbe.sizeHint().height(), [this, paths](int index, QWidget* parent) {
        const Person& person = people_[std::size_t(index)];
        auto* button = new CellButton(new PersonCell(paths, person), parent);
        connect(button, &CellButton::clicked, this, [this, id = person.id] { showPerson(id); });
        return button;
    });
    peopleGrid_->setVisible(!people_.empty());

    FaceGroup longest;
    longest.count = 1'000'000;
    longest.copies = 1'000'000;
    FaceGroupCell faceProbe(paths, longest);
    // The height is taken at PeopleGrid::minColumn (118), the narrowest width a column gets.
    const int faceHeight = faceProbe.layout()->totalHeightForWidth(PeopleGrid::minColumn);
    const auto faceCells = [this, paths](const std::vector<FaceGroup>& list) {
        // The inner factory holds a reference to groups_ or singles_ and reads whichever contents
        // that member has when a cell is made.
        return [this, paths, &list](int index, QWidget* parent) {
            const FaceGroup& group = list[std::size_t(index)];
            auto* button = new CellButton(new FaceGroupCell(paths, group), parent);
            button->setToolTip(PeoplePageText::faceCellHelp);
            // The group is copied into the click handler, so naming uses the values the cell
            // showed even after the list reloads.
            connect(button, &CellButton::clicked, this, [this, group] { startNaming(group); });
            return button;
        };
    };
    groupsGrid_->setCells(int(groups_.size()), faceHeight, faceCells(groups_));
    groupsBlock_->setVisible(!groups_.empty());
    singlesGrid_->setCells(int(singles_.size()), faceHeight, faceCells(singles_));
    refreshSingles();
    // The empty state shows only when all three lists are empty; singles count even while their
    // section is collapsed.
    empty_->setVisible(people_.empty() && groups_.empty() && singles_.empty());
}

void PeoplePage::refreshSingles() {
    singlesBlock_->setVisible(!singles_.empty());
    // The toggle's text is built from the singles count, the open state and the cap.
    singlesToggle_->setText(PeoplePageText::singlesToggle(singles_.size(), showSingles_, std::size_t(singlesLimit)));
    singlesToggle_->setIcon(style()->standardIcon(showSingles_ ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight));
    singlesText_->setVisible(showSingles_);
    singlesGrid_->setVisible(showSingles_);
    // Expanding the section reveals the singles grid, whose slots need cells made now rather than
    // at the next scroll.
    makeVisibleCells();
}

void PeoplePage::makeVisibleCells() {
    for (PeopleGrid* grid : {peopleGrid_, groupsGrid_, singlesGrid_}) {
        // Any grid not yet built is skipped.
        if (grid != nullptr) grid->makeVisibleCells();
    }
}

} // namespace pebblenook::app
