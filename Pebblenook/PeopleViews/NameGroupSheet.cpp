/*
 * Puts a name on a group of unnamed faces. The pictures are read off the main thread on first show
 * and handed to a PeopleGrid, which makes each cell only as it comes into view; clicking a cell
 * toggles that face id in left_. The name field drives both the row of suggested names (picks) and
 * whether Save is enabled (canSave). save names the whole group when nothing is left out and only
 * the kept pictures otherwise, while hideGroup hides the group. Both writes run off the main
 * thread and close the sheet when they return.
 */
#include "Pebblenook/PeopleViews/NameGroupSheet.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/CellButton.hpp"
#include "Pebblenook/PeopleViews/GroupPicture.hpp"
#include "Pebblenook/PeopleViews/PeopleGrid.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

using Style = PeopleStyle::TextStyle;

// The picture area grows with its rows but stays between these heights and scrolls beyond the
// maximum.
constexpr int kPicturesMinHeight = 90;
constexpr int kPicturesMaxHeight = 280;

// Spaces and tabs only: a name keeps a newline pasted into it, as the field shows it.
QString trimmedName(const QString& text) {
    // Example: "  Ana\t" gives "Ana"; " Ana\nB " gives "Ana\nB".
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

} // namespace

NameGroupSheet::NameGroupSheet(AppModel& model, FaceGroup group, QStringList names, QWidget* parent)
    : QDialog(parent), model_(model), group_(std::move(group)), names_(std::move(names)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // With a fixed-size constraint the sheet's height follows its contents, so it grows when the
    // picture area fills and when the picks row appears.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(QStringLiteral("Who is this?"), this);
    title->setFont(PeopleStyle::font(font(), Style::Title3, QFont::DemiBold));
    column->addWidget(title);

    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setWordWrap(true);
    explanation_->setFont(PeopleStyle::font(font(), Style::Callout));
    QPalette secondary = explanation_->palette();
    secondary.setColor(QPalette::WindowText, PeopleStyle::secondary(palette()));
    // Set once from the sheet's palette at construction.
    explanation_->setPalette(secondary);
    column->addWidget(explanation_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(kPicturesMinHeight);
    scroll->setMaximumHeight(kPicturesMaxHeight);
    scroll->setFixedWidth(sheetWidth - 40);
    grid_ = new PeopleGrid(PeopleGrid::Metrics{pictureSize, 90, 10, 10, true});
    grid_->setObjectName(QStringLiteral("pictures"));
    grid_->setContentsMargins(2, 2, 2, 2);
    scroll->setWidget(grid_);
    // The grid makes only the cells it can see, so each scroll asks it to make the newly visible
    // ones.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, grid_, &PeopleGrid::makeVisibleCells);
    column->addWidget(scroll);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    // Each keystroke rebuilds the suggestions and checks Save's rule again.
    connect(name_, &QLineEdit::textChanged, this, [this] {
        refreshPicks();
        refresh();
    });
    column->addWidget(name_);

    picksRow_ = new QWidget(this);
    picksRow_->setObjectName(QStringLiteral("picks"));
    picksLayout_ = new QHBoxLayout(picksRow_);
    picksLayout_->setContentsMargins(0, 0, 0, 0);
    picksLayout_->setSpacing(6);
    column->addWidget(picksRow_);

    auto* buttons = new QHBoxLayout;
    hide_ = new QPushButton(this);
    hide_->setObjectName(QStringLiteral("hide"));
    hide_->setAutoDefault(false);
    hide_->setToolTip(QStringLiteral(
        "For strangers and faces in the background. Look-alikes found later are kept out of sight too."));
    connect(hide_, &QPushButton::clicked, this, &NameGroupSheet::hideGroup);
    buttons->addWidget(hide_);
    buttons->addStretch();
    auto* notNow = new QPushButton(QStringLiteral("Not Now"), this);
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setAutoDefault(false);
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(notNow);
    // Return presses the default button, and only while it is enabled: submitting
    // the name field follows Save's rule.
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &NameGroupSheet::save);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    refreshPicks();
    refresh();
}

void NameGroupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The read happens once; a sheet shown again keeps its pictures and its left-out choices.
    if (!loadStarted_) load();
}

void NameGroupSheet::load() {
    loadStarted_ = true;
    model_.offMain(
        [id = group_.id](Catalog& catalog) {
            try {
                // At most faceLimit (400) pictures are read for the group.
                return catalog.groupFaces(id, faceLimit);
            } catch (const std::exception&) {
                // A failed read ends like an empty group: listed_ becomes true, no pictures are
                // shown and Save stays disabled.
                return std::vector<FaceEntry>{};
            }
        },
        this, [this](std::vector<FaceEntry> faces) {
            faces_ = std::move(faces);
            listed_ = true;
            // Cells are as tall as a picture and are made on demand by makePicture.
            grid_->setCells(int(faces_.size()), pictureSize,
                            [this](int index, QWidget* parent) { return makePicture(index, parent); });
            refresh();
            name_->setFocus();
            Q_EMIT facesListed();
        });
}

QWidget* NameGroupSheet::makePicture(int index, QWidget* parent) {
    const FaceEntry& face = faces_[std::size_t(index)];
    auto* picture = new GroupPicture(model_.catalog().paths(), face, pictureSize);
    // A cell made after clicks on other cells takes its state from left_, so a lazily made cell
    // matches the set.
    picture->setLeftOut(left_.contains(face.id));
    auto* button = new CellButton(picture, parent);
    button->setToolTip(pictureHelp(face));
    // The id is captured rather than the index, so toggle acts on that face wherever its cell is.
    connect(button, &CellButton::clicked, this, [this, id = face.id] { toggle(id); });
    return button;
}

QStringList NameGroupSheet::picks() const {
    // Matching is case-insensitive on the trimmed text.
    const QString typed = trimmedName(name_->text()).toLower();
    QStringList picks;
    for (const QString& candidate : names_) {
        if (candidate.isEmpty()) continue;
        if (!typed.isEmpty()) {
            const QString lower = candidate.toLower();
            // A name is offered when it starts with the typed text but is not exactly it: with
            // names {"Ana", "Anabel", "Bo"}, typing "ana" offers only "Anabel". With nothing
            // typed, names are offered in list order.
            if (!lower.startsWith(typed) || lower == typed) continue;
        }
        picks << candidate;
        // Stops at maxPicks (8) names.
        if (picks.size() == maxPicks) break;
    }
    return picks;
}

bool NameGroupSheet::canSave() const {
    // Before the pictures arrive both sizes are zero, so Save is off; it is also off when every
    // listed picture is left out.
    return !trimmedName(name_->text()).isEmpty() && faces_.size() != left_.size();
}

QString NameGroupSheet::explanation() const {
    // With one picture or none there is nothing to leave out, so only the naming hint is shown.
    if (faces_.size() > 1) {
        return QStringLiteral("Pebblenook thinks these ") + QString::number(faces_.size()) +
               QStringLiteral(" pictures are the same person. Click any picture that is someone else to leave it out.");
    }
    return QStringLiteral("Type this person's name, or pick someone you already named.");
}

QString NameGroupSheet::pictureHelp(const FaceEntry& face) {
    QString help = QString::fromStdString(face.fileName);
    // A face with a time gets it appended as a timecode.
    if (face.t) help += QStringLiteral(" at ") + QString::fromStdString(SceneWorker::timecode(*face.t));
    if (!face.copies.empty()) {
        // Example: two copies read "in 3 places", counting the picture itself.
        help += QStringLiteral(". The same picture is in ") + QString::number(face.copies.size() + 1) +
                QStringLiteral(" places.");
    }
    return help;
}

void NameGroupSheet::toggle(std::int64_t faceId) {
    // A single picture cannot be left out, since Save needs at least one picture kept.
    if (faces_.size() < 2) return;
    // erase returns 0 when the id was not in the set, and then the id is added; a second click
    // removes it again.
    if (!left_.erase(faceId)) left_.insert(faceId);
    for (int i = 0; i < grid_->count(); ++i) {
        auto* button = qobject_cast<CellButton*>(grid_->cell(i));
        // Cells not yet made are null and take their state in makePicture. Cell i shows faces_[i],
        // because setCells was given faces_.size() cells in that order.
        if (button == nullptr) continue;
        static_cast<GroupPicture*>(button->content())->setLeftOut(left_.contains(faces_[std::size_t(i)].id));
    }
    refresh();
}

void NameGroupSheet::save() {
    const QString trimmed = trimmedName(name_->text());
    // busy_ stops a second write, such as Return pressed again or a pick clicked, while the first
    // is under way; it is never reset because the sheet closes when the write returns.
    if (trimmed.isEmpty() || busy_) return;
    busy_ = true;
    std::vector<std::int64_t> ids;
    for (const FaceEntry& face : faces_) {
        if (left_.contains(face.id)) continue;
        // Each kept face adds every id that allIds gives for it.
        for (const std::int64_t id : face.allIds()) ids.push_back(id);
    }
    // With nothing left out the name goes on the group as a whole; otherwise it goes only on the
    // collected ids.
    const bool wholeGroup = left_.empty();
    model_.offMain(
        [wholeGroup, group = group_.id, ids = std::move(ids), name = trimmed.toStdString()](Catalog& catalog) {
            try {
                if (wholeGroup) {
                    catalog.nameGroup(group, name);
                } else {
                    catalog.nameFaces(ids, name);
                }
            } catch (const std::exception&) {
                // The page reloads and shows what the catalogue holds.
            }
        },
        this, [this] {
            // Runs whether or not the write succeeded, so the model hears of a change either way.
            model_.notePeopleChanged(true);
            accept();
        });
}

void NameGroupSheet::hideGroup() {
    // Shares busy_ with save, so only one of the two writes can start.
    if (busy_) return;
    busy_ = true;
    model_.offMain(
        [group = group_.id](Catalog& catalog) {
            try {
                catalog.hideGroup(group);
            } catch (const std::exception&) {
            }
        },
        this, [this] {
            model_.notePeopleChanged(true);
            accept();
        });
}

void NameGroupSheet::refresh() {
    explanation_->setText(explanation());
    // The wording follows the number of pictures read: two or more counts as a group.
    hide_->setText(faces_.size() >= 2 ? QStringLiteral("Don't Show This Group") : QStringLiteral("Don't Show This Face"));
    save_->setEnabled(canSave());
}

void NameGroupSheet::refreshPicks() {
    // takeAt(0) removes every item, the stretch included; a stretch has no widget, and deleting
    // null does nothing.
    while (QLayoutItem* item = picksLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList shown = picks();
    // The row is hidden when there is no name to offer, and the fixed-size sheet shrinks to match.
    picksRow_->setVisible(!shown.isEmpty());
    if (shown.isEmpty()) return;
    auto* label = new QLabel(QStringLiteral("Or pick:"), picksRow_);
    label->setFont(PeopleStyle::font(font(), Style::Callout));
    picksLayout_->addWidget(label);
    for (const QString& pick : shown) {
        auto* button = new QPushButton(pick, picksRow_);
        button->setAutoDefault(false);
        // No focus, so clicking a name leaves the keyboard focus in the field.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, pick] {
            name_->setText(pick);
            // A picked name saves at once, under the same empty-name and busy checks.
            save();
        });
        picksLayout_->addWidget(button);
    }
    picksLayout_->addStretch();
}

} // namespace pebblenook::app
