// The three states of a drive's reading, through the model, the sidebar's rows and
// the drive page's header, on walks of a real tree by the real drive manager.
#include "DrivePageFixture.hpp"

#include "Pebblenook/AppModel/DriveReadState.hpp"
#include "Pebblenook/LibraryView/DriveHeader.hpp"
#include "Pebblenook/LibraryView/DriveListModel.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"
#include "Pebblenook/PebblenookApp/MenuBarView.hpp"
#include "PebblenookCore/Platform/DirectoryReader.hpp"
#include "Support/OrdinaryUser.hpp"

#include <QLabel>
#include <QPushButton>

#include <condition_variable>
#include <mutex>

namespace pebblenook::test {
namespace {

using app::DriveHeader;
using app::DrivePage;
using app::DriveReadState;

// A real reader that holds the walk at the listing of one folder until the test lets it go.
class HeldReader final : public platform::DirectoryReader {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool open = false;
        void waitUntilReached() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return reached; });
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            changed.notify_all();
        }
    };
    HeldReader(const std::filesystem::path& root, std::string at, std::shared_ptr<Gate> gate)
        : DirectoryReader(root), at_(std::move(at)), gate_(std::move(gate)) {}
    std::vector<Entry> list(std::string_view relative, std::error_code& error) const override {
        if (relative == at_) {
            std::unique_lock lock(gate_->mutex);
            gate_->reached = true;
            gate_->changed.notify_all();
            gate_->changed.wait(lock, [&] { return gate_->open; });
        }
        return DirectoryReader::list(relative, error);
    }

private:
    std::string at_;
    std::shared_ptr<Gate> gate_;
};

class DriveReadStatesTest : public DrivePageTest {
protected:
    TempDirectory tree{"pebblenook-field-disk"};

    std::shared_ptr<HeldReader::Gate> holdAt(const std::string& folder) {
        auto gate = std::make_shared<HeldReader::Gate>();
        model->manager().indexer().openReader = [folder, gate](const std::filesystem::path& root) {
            return std::make_unique<HeldReader>(root, folder, gate);
        };
        return gate;
    }
    void walkEnds() {
        model->manager().waitUntilIdle();
        deliver();
    }
    // The page takes the drive's fresh record whenever the list is read again, as the library window hands it.
    void follow(DrivePage& page, std::int64_t id) {
        QObject::connect(model.get(), &app::AppModel::drivesChanged, &page, [this, &page, id] { page.setDrive(driveRecord(id)); });
    }
    DriveReadState state(const app::DriveListModel& list, std::int64_t id) {
        return DriveReadState(list.data(list.index(*list.rowOf(id)), app::DriveListModel::readStateRole).toInt());
    }
};

TEST_F(DriveReadStatesTest, ReadingThenReadWithTheFoldersAnOrdinaryUserCouldNotOpen) {
    tree.write("Shared/a.jpg");
    tree.write("Private/b.jpg");
    tree.write("Zoo/c.jpg");
    std::filesystem::create_directory(tree / "Bare");
    OrdinaryUser::own(tree.path());
    OrdinaryUser::own(dir.path());
    std::filesystem::permissions(tree / "Private", std::filesystem::perms::none);
    struct Reopen {
        std::filesystem::path folder;
        ~Reopen() { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }
    } reopen{tree / "Private"};

    // The walk runs as an ordinary user and waits at the last folder.
    auto gate = holdAt("Zoo");
    Drive drive;
    OrdinaryUser::run([&] { drive = model->manager().catalogFolder(tree.path(), "Field Disk", "blue"); });
    gate->waitUntilReached();
    deliver();
    app::DriveListModel list(*model);
    DrivePage page(*model, driveRecord(drive.id));
    follow(page, drive.id);
    page.show();
    deliver();
    DriveHeader& header = page.header();
    EXPECT_TRUE(model->progress().contains(drive.id));
    EXPECT_EQ(state(list, drive.id), DriveReadState::reading);
    EXPECT_TRUE(header.activityText().startsWith(QString::fromUtf8("Cataloguing… ")));
    EXPECT_TRUE(header.unreadLabel().isHidden());

    gate->release();
    walkEnds();
    // Complete despite the folder it could not open; nothing is shown as running any more.
    EXPECT_TRUE(model->progress().empty());
    EXPECT_EQ(state(list, drive.id), DriveReadState::read);
    EXPECT_FALSE(list.data(list.index(0), app::DriveListModel::readingRole).toBool());
    const Drive& read = driveRecord(drive.id);
    EXPECT_FALSE(read.scanOpen);
    EXPECT_TRUE(read.lastIndexed.has_value());
    EXPECT_EQ(read.unreadFolders, 1);
    EXPECT_FALSE(header.activityText().startsWith(QString::fromUtf8("Cataloguing")));
    EXPECT_FALSE(header.unreadLabel().isHidden());
    EXPECT_EQ(header.unreadLabel().text(), QStringLiteral("1 folder could not be read: /Private."));
    EXPECT_EQ(app::MenuBarView::status(read, model->progress()).state, app::MenuBarView::DriveState::mounted);

    // Inside, the folder says it could not be read, where a folder with nothing in it is empty.
    const auto shownTitle = [&] {
        for (const QLabel* label : page.findChildren<QLabel*>()) {
            if (label->objectName().endsWith(QStringLiteral("FolderTitle")) && label->isVisibleTo(&page)) return label->text();
        }
        return QString();
    };
    page.state().setFolder("Private");
    deliver();
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::unread);
    EXPECT_EQ(shownTitle(), QStringLiteral("Couldn't read this folder"));
    page.state().setFolder("Bare");
    deliver();
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::empty);
    EXPECT_EQ(shownTitle(), QStringLiteral("Empty folder"));
}

TEST_F(DriveReadStatesTest, AWalkThatStopsEarlySaysSoAndOffersRescanOnceTheDriveIsBack) {
    tree.write("One/a.jpg");
    tree.write("Two/b.jpg");
    auto gate = holdAt("Two");
    const Drive drive = model->manager().catalogFolder(tree.path(), "Field Disk", "blue");
    gate->waitUntilReached();
    deliver();
    DrivePage page(*model, driveRecord(drive.id));
    follow(page, drive.id);
    page.show();
    deliver();
    DriveHeader& header = page.header();

    // The drive goes away mid-walk: its walk is cancelled and ends unfinished.
    model->manager().handleUnmount(tree.path().parent_path());
    gate->release();
    walkEnds();
    app::DriveListModel list(*model);
    EXPECT_TRUE(model->progress().empty());
    EXPECT_EQ(state(list, drive.id), DriveReadState::stoppedEarly);
    EXPECT_TRUE(driveRecord(drive.id).scanOpen);
    EXPECT_EQ(header.activityText(), QString::fromUtf8(app::DrivePageTexts::stoppedEarlyAway));
    EXPECT_FALSE(header.rescanButton().isEnabled());
    EXPECT_EQ(app::MenuBarView::status(driveRecord(drive.id), model->progress()).word, app::MenuBarView::stoppedEarly);

    // Back, and not read since: Rescan reads the rest.
    model->catalog().pool().write([&](Connection& db) {
        db.execute("UPDATE drives SET is_mounted = 1, mount_path = ? WHERE id = ?", {tree.path().string(), drive.id});
    });
    model->refreshDrives();
    deliver();
    EXPECT_EQ(header.activityText(), QString::fromUtf8(app::DrivePageTexts::stoppedEarlyHere));
    EXPECT_TRUE(header.rescanButton().isEnabled());
    model->manager().indexer().openReader = [](const std::filesystem::path& root) {
        return std::make_unique<platform::DirectoryReader>(root);
    };
    header.rescanButton().click();
    walkEnds();
    EXPECT_EQ(state(list, drive.id), DriveReadState::read);
    EXPECT_FALSE(driveRecord(drive.id).scanOpen);
    EXPECT_EQ(driveRecord(drive.id).unreadFolders, 0);
    EXPECT_TRUE(header.unreadLabel().isHidden());
}

TEST_F(DriveReadStatesTest, AWalkThatFailsLeavesNothingShownAsRunning) {
    const Drive drive = model->manager().catalogFolder(tree.path(), "Field Disk", "blue");
    walkEnds();
    // The folder is gone by the next walk: the walk fails before it reads anything.
    std::filesystem::remove_all(tree.path());
    model->manager().reindex(driveRecord(drive.id));
    walkEnds();
    EXPECT_TRUE(model->progress().empty());
    app::DriveListModel list(*model);
    EXPECT_EQ(state(list, drive.id), DriveReadState::stoppedEarly);
    std::filesystem::create_directories(tree.path());
}

} // namespace
} // namespace pebblenook::test
