#pragma once

#include "Pebblenook/PeopleViews/FirstFolder.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Faces/FaceGroup.hpp"
#include "PebblenookCore/Faces/Person.hpp"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace pebblenook::app {

class AppModel;
class PeopleGrid;
class PeopleTurnOn;
class PersonPage;

// The People page of the library window: where face finding stands, the named
// people, the groups of unnamed look-alikes and the faces seen once, for every
// drive or the one of the model's filter. It turns face finding on, picks the
// folder to look in first, opens one person's page in its own place and the
// sheet that names a group. It loads whenever it comes on screen and whenever
// the model's people version or drive filter changes; the newest load wins.
class PeoplePage : public QWidget {
    Q_OBJECT

public:
    using Progress = Catalog::FolderProgress;
    enum class Content { Overview, TurnOn, Person };

    // What the library window shows under its title while the page is shown.
    static constexpr const char* subtitle = "People";
    // The reads' caps: groups of look-alikes, and faces seen once.
    static constexpr int groupsLimit = 200;
    static constexpr int singlesLimit = 300;

    explicit PeoplePage(AppModel& model, QWidget* parent = nullptr);
    ~PeoplePage() override;

    // "<peopleVersion>-<peopleDriveId or 0>": the page loads again when it changes.
    QString reloadKey() const;
    // Reads the people, groups and progress off the main thread and shows them.
    void reload();

    // --- What the page shows
    Content content() const;
    const std::vector<Person>& people() const { return people_; }
    const std::vector<Person>& allPeople() const { return allPeople_; }
    const std::vector<FaceGroup>& groups() const { return groups_; }
    const std::vector<FaceGroup>& singles() const { return singles_; }
    std::int64_t faceCount() const { return faceCount_; }
    const std::map<std::int64_t, Progress>& progress() const { return progress_; }
    const std::map<std::int64_t, Progress>& photoProgress() const { return photoProgress_; }
    bool loaded() const { return loaded_; }
    std::optional<std::int64_t> openPerson() const { return openPerson_; }
    const std::optional<FaceGroup>& naming() const { return naming_; }
    bool showSingles() const { return showSingles_; }
    const std::optional<FirstFolder>& first() const { return first_; }
    const std::optional<QString>& firstTrouble() const { return firstTrouble_; }
    bool pickingFirst() const { return pickingFirst_; }
    // The drive of the model's filter, when it names a catalogued drive.
    std::optional<Drive> drive() const;
    // The drive the first-folder sheet opens on: the filter's, else the one with the most face work.
    std::optional<std::int64_t> pickerStartDrive() const;
    QStringList statusLines() const;
    std::optional<QString> firstWords() const;
    PersonPage* personPage() const { return personPage_; }
    PeopleTurnOn* turnOnScreen() const { return turnOn_; }
    PeopleGrid* peopleGrid() const { return peopleGrid_; }
    PeopleGrid* groupsGrid() const { return groupsGrid_; }
    PeopleGrid* singlesGrid() const { return singlesGrid_; }

    // --- The user's actions
    void showPerson(std::int64_t personId);
    void closePerson();
    void setShowSingles(bool show);
    // Opens the naming sheet for the group.
    void startNaming(const FaceGroup& group);
    // Opens the sheet that picks the folder to look in first.
    void startPickingFirst();
    // The sheet's choice: stores it, keeping the error text when it cannot.
    void chooseFirst(std::int64_t driveId, const std::string& folder);
    void stopLookingFirst();

Q_SIGNALS:
    // A load's results are on the page.
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What one load read.
    struct Loaded {
        std::vector<Person> people;
        std::vector<Person> allPeople;
        std::map<std::int64_t, Progress> progress;
        std::vector<FaceGroup> groups;
        std::vector<FaceGroup> singles;
        std::int64_t faceCount = 0;
        std::optional<FirstFolder> first;
        std::map<std::int64_t, Progress> photoProgress;
    };
    static Loaded read(Catalog& catalog, std::optional<std::int64_t> driveId, const std::vector<std::int64_t>& pending);
    void apply(Loaded loaded);
    void applyScreenshotHooks();
    void keyMayHaveChanged();

    // Building and refreshing the overview (PeoplePageOverview.cpp).
    QWidget* buildOverview();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildFirstRow(QWidget* parent);
    QWidget* buildSections(QWidget* parent);
    void refreshHeader();
    void refreshPicker();
    void refreshFirstRow();
    void refreshGrids();
    void refreshSingles();
    void refreshContent();
    void makeVisibleCells();
    const Person* findOpenPerson() const;

    // The sheets (PeoplePageSheets.cpp).
    void presentNamingSheet();
    void presentFirstFolderSheet();

    AppModel& model_;

    std::vector<Person> people_;
    std::vector<Person> allPeople_;
    std::vector<FaceGroup> groups_;
    std::vector<FaceGroup> singles_;
    std::int64_t faceCount_ = 0;
    std::map<std::int64_t, Progress> progress_;
    std::map<std::int64_t, Progress> photoProgress_;
    bool loaded_ = false;
    std::optional<std::int64_t> openPerson_;
    std::optional<FaceGroup> naming_;
    bool showSingles_ = false;
    std::optional<FirstFolder> first_;
    std::optional<QString> firstTrouble_;
    bool pickingFirst_ = false;

    // Raised by every load; an answer carrying an older number is dropped.
    std::uint64_t loadGeneration_ = 0;
    std::optional<QString> loadedKey_;

    QStackedLayout* stack_ = nullptr;
    QScrollArea* overview_ = nullptr;
    PeopleTurnOn* turnOn_ = nullptr;
    QWidget* personHolder_ = nullptr;
    PersonPage* personPage_ = nullptr;
    std::optional<std::int64_t> personPageId_;

    QLabel* title_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* firstWords_ = nullptr;
    QVBoxLayout* statusBox_ = nullptr;
    QWidget* firstRow_ = nullptr;
    QPushButton* lookFirst_ = nullptr;
    QPushButton* stopFirst_ = nullptr;
    QLabel* firstHint_ = nullptr;
    QLabel* firstTroubleLabel_ = nullptr;
    PeopleGrid* peopleGrid_ = nullptr;
    QWidget* groupsBlock_ = nullptr;
    PeopleGrid* groupsGrid_ = nullptr;
    QWidget* singlesBlock_ = nullptr;
    QToolButton* singlesToggle_ = nullptr;
    QLabel* singlesText_ = nullptr;
    PeopleGrid* singlesGrid_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace pebblenook::app
