/*
 * Shows a person's files as one section: a title, a count line, an adaptive grid of reused
 * PersonFileCells, and an empty line shown in place of the count and grid when there are no files.
 * setContent is the only way to fill it; it reads the lists through Content's pointers during the
 * call and keeps no pointer to them. The cell factory connects each new cell's four signals to the
 * section's own, so the page connects once and every reused cell reaches it.
 */
#include "Pebblenook/PeopleViews/PersonFiles.hpp"

#include "Pebblenook/PeopleViews/AdaptiveGridLayout.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonFileCell.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

namespace {

// A word-wrapped label in the secondary text colour from the parent's palette.
QLabel* secondaryLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(parent->palette()));
    label->setPalette(palette);
    return label;
}

} // namespace

PersonFiles::PersonFiles(const AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      grid_(AdaptiveGridLayout::host({.minimum = 210, .maximum = 280, .spacing = 14}, 16, true, this)),
      cells_(*grid_->layout(), [this] {
          // Runs whenever the pool needs another cell.
          auto* cell = new PersonFileCell(model_);
          connect(cell, &PersonFileCell::selectRequested, this, &PersonFiles::selectRequested);
          connect(cell, &PersonFileCell::openRequested, this, &PersonFiles::openRequested);
          connect(cell, &PersonFileCell::menuRequested, this, &PersonFiles::menuRequested);
          connect(cell, &PersonFileCell::notThemRequested, this, &PersonFiles::notThemRequested);
          return cell;
      }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("filesTitle"));
    title_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(title_);
    count_ = secondaryLabel(this, QStringLiteral("filesCount"));
    count_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    layout->addWidget(count_);
    layout->addWidget(grid_);
    empty_ = secondaryLabel(this, QStringLiteral("filesEmpty"));
    layout->addWidget(empty_);
}

void PersonFiles::setContent(const Content& content) {
    // Static empty containers let a null pointer in Content read as an empty list without building
    // one each call.
    static const std::vector<SearchResult> none;
    static const std::map<std::int64_t, int> noCopies;
    const auto& files = content.files ? *content.files : none;
    const auto& copies = content.copies ? *content.copies : noCopies;

    title_->setText(PersonPageText::theseAre(content.name));
    const bool any = !files.empty();
    count_->setVisible(any);
    grid_->setVisible(any);
    empty_->setVisible(!any);
    if (any) {
        // The count line counts every file, including those that have no cell yet.
        count_->setText(PersonPageText::fileCount(std::int64_t(files.size()), content.name));
    } else {
        // Before the first load the line keeps its height and shows nothing.
        empty_->setText(content.loaded ? PersonPageText::noFiles(content.name, content.driveName) : QStringLiteral(" "));
    }

    // Cells are made for at most cellLimit files: 500 files with a limit of 60 give 60 cells, and
    // the default limit of 0 gives none.
    const std::size_t cells = std::min(files.size(), content.cellLimit);
    cells_.resize(cells);
    for (std::size_t index = 0; index < cells; ++index) {
        const SearchResult& hit = files[index];
        const auto found = copies.find(hit.file.id);
        // Only files listed in `copies` get a count; the rest get none, which hides their copies
        // line.
        const std::optional<int> places = found != copies.end() ? std::optional<int>(found->second) : std::nullopt;
        // A selection with no value matches no file, so every cell shows unselected.
        cells_.at(index)->setFile(hit, places, content.selected == hit.file.id, content.name);
    }
}

} // namespace pebblenook::app
