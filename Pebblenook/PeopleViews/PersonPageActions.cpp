// The person page's header actions: rename, join, hide and forget.
#include "Pebblenook/PeopleViews/PersonPage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/PersonHeader.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

namespace pebblenook::app {

void PersonPage::change(std::function<void(Catalog&)> write, bool goBack) {
    // The change finishes even when the page has gone by then; only the way back needs the page.
    QPointer<PersonPage> page(this);
    AppModel* model = &model_;
    model_.offMain(
        [write = std::move(write)](Catalog& catalog) {
            try {
                write(catalog);
            } catch (...) {
                // Dropped: the people note below reloads the catalogue's real state.
            }
        },
        model, [model, page, goBack] {
            model->notePeopleChanged(true);
            if (goBack && page) Q_EMIT page->backRequested();
        });
}

void PersonPage::startRenaming() {
    renaming_ = true;
    header_->setRenaming(true, QString::fromStdString(person_.name));
}

void PersonPage::rename() {
    // All white space goes, line breaks too, so a pasted name with a newline cannot pass as new.
    const QString trimmed = header_->nameField()->text().trimmed();
    renaming_ = false;
    header_->setRenaming(false);
    scroll_->setFocus(Qt::OtherFocusReason);
    const std::string name = trimmed.toStdString();
    if (name.empty() || name == person_.name) return;
    const std::int64_t id = person_.id;
    change([id, name](Catalog& catalog) { catalog.rename(id, name); }, false);
}

void PersonPage::merge(const Person& into) {
    const std::int64_t id = person_.id;
    const std::int64_t target = into.id;
    change([id, target](Catalog& catalog) { catalog.merge(id, target); }, true);
}

void PersonPage::hide() {
    const std::int64_t id = person_.id;
    change([id](Catalog& catalog) { catalog.setHidden(true, id); }, true);
}

void PersonPage::askToForget() {
    if (confirmForget_ && confirmForget_->isVisible()) return;
    const QString name = QString::fromStdString(person_.name);
    auto* box = new QMessageBox(QMessageBox::Warning, PersonPageText::forgetTitle(name), PersonPageText::forgetTitle(name),
                                QMessageBox::NoButton, this);
    box->setInformativeText(PersonPageText::forgetMessage);
    QPushButton* forgetButton = box->addButton(PersonPageText::forgetButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(PersonPageText::cancel, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmForget_ = box;
    connect(forgetButton, &QPushButton::clicked, this, &PersonPage::forget);
    box->open();
}

void PersonPage::forget() {
    const std::int64_t id = person_.id;
    change([id](Catalog& catalog) { catalog.removePerson(id); }, true);
}

} // namespace pebblenook::app
