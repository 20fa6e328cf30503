#include "PebblenookCore/Drives/DriveManager.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/PowerState.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/SolidPicture.hpp"
#include "Work/WaitingThumbnailer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wrong disk is catalogued, forgotten while its previews are being made, and the
// right one catalogued at once, through the drive manager with the background loop
// running: every file of the second disk shows its own preview and size, and nothing of
// the first is written after it was forgotten.
class ForgetWhileWorking : public CatalogFixture {
protected:
    FakeSysfs sysfs;  // on mains power, never too hot
    TempDirectory disks{"pebblenook-disks"};
    // The first disk's presentation is previewed by a thumbnailer that waits for the test,
    // so its batch, with the disk's photos made before it, is in flight at the forget.
    WaitingThumbnailer thumbnailer{"key"};

    // Photos of one colour, each its own size.
    fs::path disk(const std::string& name, std::uint8_t red, std::uint8_t green, int photos) {
        const auto root = disks.path() / name;
        fs::create_directories(root);
        for (int i = 0; i < photos; ++i) {
            platform::ImageFiles::writeJPEG(solidPicture(64 + 16 * i, 48 + 8 * i, red, green, 0),
                                            root / ("photo" + std::to_string(i) + ".jpg"), 0.9);
        }
        return root;
    }
    static bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

TEST_F(ForgetWhileWorking, TheNextDiskShowsOnlyItsOwnPreviewsAndFacts) {
    const auto wrong = disk("wrong", 255, 0, 4);
    std::ofstream(wrong / "zz.key") << "document";
    const auto right = disk("right", 0, 255, 5);

    auto loop = std::make_shared<Scheduler>(
        catalog,
        Scheduler::Workers{std::make_shared<ThumbnailWorker>(catalog, ThumbnailWorker::defaultPixelSize, 1),
                           std::make_shared<MetaWorker>(catalog)},
        Clock::system(), platform::PowerState(sysfs.root()));
    auto manager = DriveManager::create(catalog, {std::make_shared<FolderVolumeSource>(), loop, nullptr});
    manager->start(true);
    loop->start();

    const auto first = manager->catalogFolder(wrong, "Wrong", "blue");
    ASSERT_TRUE(thumbnailer.reached()) << "no preview batch reached the document";
    manager->remove(first);
    const auto second = manager->catalogFolder(right, "Right", "green");
    ASSERT_TRUE(waitFor([&] { return !manager->walking(second.id); }));
    thumbnailer.release();
    loop->poke();
    ASSERT_TRUE(waitFor([&] {
        return count("SELECT count(*) FROM files WHERE is_dir = 0 AND (pass_thumb = 0 OR pass_meta = 0)") == 0;
    }));
    loop->stop();
    manager->stop();
    manager->waitUntilIdle();

    EXPECT_NE(second.id, first.id) << "the forgotten drive's id was given again";
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE drive_id <> " + std::to_string(second.id)), 0);
    const auto files = catalog->children(second.id, "");
    ASSERT_EQ(files.size(), 5u);
    for (const auto& file : files) {
        const auto size = platform::ImageFiles::size(right / file.path);
        ASSERT_TRUE(size);
        EXPECT_EQ(file.passThumb, 1) << file.path;
        EXPECT_EQ(file.width, size->width) << file.path;
        EXPECT_EQ(file.height, size->height) << file.path;
        const auto preview = platform::ImageFiles::thumbnail(catalog->paths().thumbURL(second.id, file.id), 8);
        const auto& pixels = preview.rgb;
        EXPECT_LT(pixels[0], 60) << file.path << " shows another disk's photo";
        EXPECT_GT(pixels[1], 200) << file.path;
    }
    EXPECT_EQ(count("SELECT count(*) FROM media_info"), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().thumbs() / std::to_string(first.id)))
        << "a picture of the forgotten drive was written after it was forgotten";
}

} // namespace
} // namespace pebblenook::test
