// The UDisks2 daemon's answers, asked over a real D-Bus: a private bus daemon, and on
// it a stand-in for UDisks2 built from libudisks2's own interface skeletons, so the
// objects, interfaces and properties are the daemon's own. A stand-in because the
// real daemon exports no disks on this machine or CI's: it lists only devices that
// udev's database describes, and neither runs udev (their one disk is virtual and
// has no S.M.A.R.T. either).
#include "PebblenookCore/Platform/UDisksHealth.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <udisks/udisks.h>

#include <csignal>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using pebblenook::platform::UDisksHealth;
using Answer = UDisksHealth::Answer;
using Smart = UDisksHealth::Smart;

namespace {

constexpr const char* busDaemon = "/usr/bin/dbus-daemon";

// A message bus of the test's own, stopped by its process id.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) : socket_(folder / "bus") {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>system</type><listen>unix:path="
                              << socket_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                                 "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        const std::string configArgument = "--config-file=" + config.string();
        std::vector<char*> argv{const_cast<char*>(busDaemon), const_cast<char*>("--nofork"),
                                const_cast<char*>(configArgument.c_str()), nullptr};
        if (::posix_spawn(&pid_, busDaemon, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // The daemon makes its socket before it takes connections; this only bounds a broken start.
        for (int i = 0; i < 1000 && pid_ > 0 && !std::filesystem::exists(socket_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return pid_ > 0 && std::filesystem::exists(socket_); }
    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

// One disk as the daemon exports it: its block device and, unless `drive` is false,
// its drive, with the ATA interface when `ata` is given.
struct FakeDisk {
    std::string name;
    dev_t device;
    bool drive = true;
    std::optional<Smart> ata;
};

// The daemon's object tree on the bus, served from a thread with a main loop of its own.
class FakeUDisks {
public:
    FakeUDisks(const std::string& address, std::vector<FakeDisk> disks) : disks_(std::move(disks)) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return state_ != State::starting; });
    }
    ~FakeUDisks() {
        {
            std::lock_guard lock(mutex_);
            if (loop_) g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    FakeUDisks(const FakeUDisks&) = delete;
    FakeUDisks& operator=(const FakeUDisks&) = delete;

    bool serving() {
        std::lock_guard lock(mutex_);
        return state_ == State::serving;
    }

private:
    enum class State { starting, serving, failed };

    void settle(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        changed_.notify_all();
    }

    void serve(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection) {
            settle(State::failed);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            return;
        }
        GDBusObjectManagerServer* server = g_dbus_object_manager_server_new("/org/freedesktop/UDisks2");
        for (const auto& disk : disks_) {
            const std::string drivePath = "/org/freedesktop/UDisks2/drives/" + disk.name;
            UDisksObjectSkeleton* blockObject =
                udisks_object_skeleton_new(("/org/freedesktop/UDisks2/block_devices/" + disk.name).c_str());
            UDisksBlock* block = udisks_block_skeleton_new();
            udisks_block_set_device_number(block, disk.device);
            udisks_block_set_drive(block, disk.drive ? drivePath.c_str() : "/");
            udisks_object_skeleton_set_block(blockObject, block);
            g_dbus_object_manager_server_export(server, G_DBUS_OBJECT_SKELETON(blockObject));
            g_object_unref(block);
            g_object_unref(blockObject);
            if (!disk.drive) continue;
            UDisksObjectSkeleton* driveObject = udisks_object_skeleton_new(drivePath.c_str());
            UDisksDrive* drive = udisks_drive_skeleton_new();
            udisks_object_skeleton_set_drive(driveObject, drive);
            g_object_unref(drive);
            if (disk.ata) {
                UDisksDriveAta* ata = udisks_drive_ata_skeleton_new();
                udisks_drive_ata_set_smart_supported(ata, disk.ata->supported);
                udisks_drive_ata_set_smart_enabled(ata, disk.ata->enabled);
                udisks_drive_ata_set_smart_updated(ata, disk.ata->updated);
                udisks_drive_ata_set_smart_failing(ata, disk.ata->failing);
                udisks_drive_ata_set_smart_temperature(ata, 308.15);
                udisks_object_skeleton_set_drive_ata(driveObject, ata);
                g_object_unref(ata);
            }
            g_dbus_object_manager_server_export(server, G_DBUS_OBJECT_SKELETON(driveObject));
            g_object_unref(driveObject);
        }
        g_dbus_object_manager_server_set_connection(server, connection);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex_);
            loop_ = loop;
        }
        const guint owner = g_bus_own_name_on_connection(
            connection, "org.freedesktop.UDisks2", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeUDisks*>(self)->settle(State::serving); },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeUDisks*>(self)->settle(State::failed); },
            this, nullptr);
        g_main_loop_run(loop);
        g_bus_unown_name(owner);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        g_main_loop_unref(loop);
        g_object_unref(server);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        // What the connection still had queued for this context goes with it.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::vector<FakeDisk> disks_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;
    GMainLoop* loop_ = nullptr;
};

TEST(UDisksHealth, TheVerdictNeedsSmartSupportedTurnedOnAndRead) {
    const struct {
        Smart smart;
        std::optional<std::string> word;
    } cases[] = {
        {{true, true, 1'700'000'000, false}, "Verified"},
        {{true, true, 1'700'000'000, true}, "Failing"},
        {{false, false, 0, false}, std::nullopt},
        {{true, false, 1'700'000'000, true}, std::nullopt},  // turned off: what it said before is stale
        {{true, true, 0, false}, std::nullopt},              // not read yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UDisksHealth::statusWord(c.smart), c.word)
            << c.smart.supported << c.smart.enabled << c.smart.updated << c.smart.failing;
    }
}

// The real daemon exports no disks here (no udev, a virtual disk): a stand-in serves
// the daemon's object tree on a private system bus.
TEST(UDisksHealth, AsksAStandInDaemonOnAPrivateSystemBusAboutOneDisk) {
    if (::access(busDaemon, X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    pebblenook::test::TempDirectory folder("pebblenook-bus");

    // No bus at all.
    {
        pebblenook::test::ScopedEnvironment none("DBUS_SYSTEM_BUS_ADDRESS",
                                                 ("unix:path=" + (folder / "none").string()).c_str());
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 0)), Answer{});
    }

    PrivateBus bus(folder.path());
    ASSERT_TRUE(bus.running());
    pebblenook::test::ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str());
    // A bus without the daemon.
    EXPECT_EQ(UDisksHealth::ask(makedev(8, 0)), Answer{});

    const Smart good{true, true, 1'700'000'000, false};
    const Smart bad{true, true, 1'700'000'100, true};
    const Smart off{true, false, 0, false};
    {
        FakeUDisks daemon(bus.address(), {{"sda", makedev(8, 0), true, good},
                                          {"sdb", makedev(8, 16), true, bad},
                                          {"sdc", makedev(8, 32), true, off},
                                          {"sdd", makedev(8, 48), true, std::nullopt},  // a memory stick
                                          {"loop0", makedev(7, 0), false, std::nullopt}});
        ASSERT_TRUE(daemon.serving());
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 0)), (Answer{true, good}));
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 16)), (Answer{true, bad}));
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 32)), (Answer{true, off}));
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 48)), (Answer{true, std::nullopt}));
        EXPECT_EQ(UDisksHealth::ask(makedev(7, 0)), (Answer{true, std::nullopt}));
        EXPECT_EQ(UDisksHealth::ask(makedev(8, 80)), (Answer{true, std::nullopt}));
    }
    // The daemon has gone again.
    EXPECT_EQ(UDisksHealth::ask(makedev(8, 0)), Answer{});
}

} // namespace
