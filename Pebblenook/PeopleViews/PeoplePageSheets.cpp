// The sheets the People page presents; each starts afresh and keeps nothing.
#include "Pebblenook/PeopleViews/PeoplePage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/FirstFolderSheet.hpp"
#include "Pebblenook/PeopleViews/NameGroupSheet.hpp"

namespace pebblenook::app {

void PeoplePage::presentNamingSheet() {
    if (!naming_) return;
    QStringList names;
    for (const Person& person : allPeople_) names << QString::fromStdString(person.name);
    auto* sheet = new NameGroupSheet(model_, *naming_, names, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { naming_.reset(); });
    sheet->open();
}

void PeoplePage::presentFirstFolderSheet() {
    auto* sheet = new FirstFolderSheet(
        model_, pickerStartDrive(),
        [this](std::int64_t driveId, const std::string& folder) { chooseFirst(driveId, folder); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        pickingFirst_ = false;
        refreshFirstRow();
    });
    sheet->open();
}

} // namespace pebblenook::app
