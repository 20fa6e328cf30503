/*
 * Lays out the top row of a person's page: the back button, the face crop, a column with the
 * rename field stacked over the name label and the search hint, and the More button with its menu.
 * setPerson, setOthers and setDriveName store their state and rebuild only the texts or the menu
 * they affect. The buttons and menu actions only emit signals; renaming, merging, hiding and
 * forgetting are left to whoever listens. Renaming swaps the label for the field in the same
 * place.
 */
#include "Pebblenook/PeopleViews/PersonHeader.hpp"

#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pebblenook::app {

PersonHeader::PersonHeader(CatalogPaths paths, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setText(PersonPageText::back);
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_->setAutoRaise(true);
    // Ctrl+[ goes back even though the button never takes focus, since a shortcut does not need
    // it.
    back_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    back_->setToolTip(PersonPageText::backHelp());
    back_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(back_, 0, Qt::AlignVCenter);
    connect(back_, &QToolButton::clicked, this, &PersonHeader::backRequested);

    crop_ = new FaceCrop(std::move(paths), cropSize, true, this);
    row->addWidget(crop_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("nameField"));
    field_->setPlaceholderText(PersonPageText::namePlaceholder);
    field_->setMaximumWidth(nameFieldWidth);
    field_->hide();
    column->addWidget(field_);
    // Return only emits renameSubmitted; the listener reads the typed text through nameField().
    connect(field_, &QLineEdit::returnPressed, this, &PersonHeader::renameSubmitted);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Title2, QFont::DemiBold));
    // An ignored horizontal size policy lets the label be narrower than its text, so the name is
    // shortened by elideName instead of widening the row.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's own resizes are watched because its width, not the header's, decides how much of
    // the name fits.
    name_->installEventFilter(this);
    column->addWidget(name_);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("searchHint"));
    caption_->setWordWrap(true);
    caption_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption));
    // Caps the hint at two lines plus two pixels; with a line spacing of 16 that is 34 pixels.
    caption_->setMaximumHeight(2 * caption_->fontMetrics().lineSpacing() + 2);
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(this->palette()));
    caption_->setPalette(palette);
    column->addWidget(caption_);
    row->addLayout(column, 1);

    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("more"));
    more_->setText(PersonPageText::more);
    more_->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
    more_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setToolTip(PersonPageText::moreHelp);
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The menu is the button's child and opens at once on press, since the button has no action of
    // its own.
    menu_ = new QMenu(more_);
    more_->setMenu(menu_);
    row->addWidget(more_, 0, Qt::AlignVCenter);
}

void PersonHeader::setPerson(const Person& person) {
    person_ = person;
    // Setting the person redraws the face, the name and hint, and the menu, whose hide and forget
    // entries carry the name.
    crop_->setFaceId(person.coverFaceId);
    refreshTexts();
    refreshMenu();
}

void PersonHeader::setOthers(const std::vector<Person>& others) {
    // An equal list skips the rebuild, so a model change that leaves the other people as they were
    // does not clear the menu.
    if (others == others_) return;
    others_ = others;
    refreshMenu();
}

void PersonHeader::setDriveName(const std::optional<QString>& driveName) {
    driveName_ = driveName;
    refreshTexts();
}

void PersonHeader::setRenaming(bool renaming, const QString& text) {
    field_->setVisible(renaming);
    name_->setVisible(!renaming);
    if (renaming) {
        field_->setText(text);
        // Selecting all the text lets typing replace the old name at once.
        field_->selectAll();
        field_->setFocus(Qt::OtherFocusReason);
    }
}

void PersonHeader::refreshTexts() {
    const QString name = QString::fromStdString(person_.name);
    elideName();
    // The hint is built from the name and the drive name, so both setPerson and setDriveName come
    // through here.
    caption_->setText(PersonPageText::searchHint(name, driveName_));
}

void PersonHeader::refreshMenu() {
    const QString name = QString::fromStdString(person_.name);
    menu_->clear();
    // The submenu is the menu's child, which clear() leaves behind.
    if (same_) same_->deleteLater();
    // Rename always comes first; Same Person As is added only when there are other people, then a
    // separator, then hide and forget.
    connect(menu_->addAction(PersonPageText::rename), &QAction::triggered, this, &PersonHeader::renameRequested);
    if (!others_.empty()) {
        same_ = new QMenu(PersonPageText::samePersonAs, menu_);
        QMenu* same = same_;
        menu_->addMenu(same);
        for (const Person& other : others_) {
            // Each action holds its own copy of the person, so a merge names the person as listed
            // when the menu was built.
            connect(same->addAction(QString::fromStdString(other.name)), &QAction::triggered, this,
                    [this, other] { Q_EMIT mergeRequested(other); });
        }
    }
    menu_->addSeparator();
    connect(menu_->addAction(PersonPageText::hide(name)), &QAction::triggered, this, &PersonHeader::hideRequested);
    connect(menu_->addAction(PersonPageText::forget(name)), &QAction::triggered, this, &PersonHeader::forgetRequested);
}

bool PersonHeader::eventFilter(QObject* watched, QEvent* event) {
    // The base result is returned so the resize still reaches the label.
    if (watched == name_ && event->type() == QEvent::Resize) elideName();
    return QWidget::eventFilter(watched, event);
}

void PersonHeader::elideName() {
    const QString name = QString::fromStdString(person_.name);
    const int room = name_->width();
    // The end of the name is cut to fit the label; before the label has a width the full name is
    // shown. The tooltip always holds the full name.
    name_->setText(room > 0 ? name_->fontMetrics().elidedText(name, Qt::ElideRight, room) : name);
    name_->setToolTip(name);
}

} // namespace pebblenook::app
