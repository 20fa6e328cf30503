/*
 * Asks the UDisks2 daemon for one block device's S.M.A.R.T. state over a bus connection of its
 * own, within a timeout. `ask` sets up, in order, a private main context, a cancellable, a
 * Deadline thread that cancels it once the timeout passes, and the connection. The calls that open
 * the bus and build the object manager take that cancellable, so the deadline cuts them short. The
 * manager's objects then lead from the device number to its block, its drive and that drive's ATA
 * properties.
 */
#include "PebblenookCore/Platform/UDisksHealth.hpp"

#include "PebblenookCore/Platform/Smartctl.hpp"

#include <udisks/udisks.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pebblenook::platform {

namespace {

constexpr const char* busName = "org.freedesktop.UDisks2";
constexpr const char* managerPath = "/org/freedesktop/UDisks2";

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Cancels the calls of one question once its time is up.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([this, cancellable, timeout] {
              std::unique_lock lock(mutex_);
              // The predicate covers spurious wakeups and a finish that came before the wait
              // began; the cancel happens only if `finished_` is still false when the timeout runs
              // out.
              if (!done_.wait_for(lock, timeout, [this] { return finished_; })) g_cancellable_cancel(cancellable);
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so the waiting thread's predicate sees it; the join must come
            // before the members it uses are destroyed.
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    // Declared last, so the mutex, condition and flag already exist when the thread starts.
    std::thread thread_;
};

// Signals of the question's objects go to a context of its own, never the
// application's main loop, and are dropped with it.
class OwnContext {
public:
    // Pushed as this thread's default, so objects made while it lives attach their signals here;
    // the pop in the destructor must run on the same thread.
    OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~OwnContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

private:
    GMainContext* context_;
};

// A connection of this question's own: the shared system-bus connection would end
// the process when the bus goes away.
class BusConnection {
public:
    explicit BusConnection(GCancellable* cancellable) {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, &error);
        if (!address) {
            g_clear_error(&error);
            // `connection_` stays null, so `get()` returns null and `ask` answers that the daemon
            // was not reached.
            return;
        }
        connection_.reset(g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error));
        g_free(address);
        g_clear_error(&error);
    }
    ~BusConnection() {
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;
    GDBusConnection* get() const { return connection_.get(); }

private:
    Owned<GDBusConnection> connection_;
};

} // namespace

std::optional<std::string> UDisksHealth::statusWord(const Smart& smart) {
    // A drive that supports and enables S.M.A.R.T. but has `updated` 0 gives none, not "Verified".
    if (!smart.supported || !smart.enabled || smart.updated == 0) return std::nullopt;
    return std::string(smart.failing ? Smartctl::failing : Smartctl::verified);
}

UDisksHealth::Answer UDisksHealth::ask(dev_t device, std::chrono::milliseconds timeout) {
    Answer answer;
    // Locals are destroyed in reverse order: the connection closes, then the deadline thread is
    // joined, then the cancellable is unreferenced, then the context is popped.
    const OwnContext context;
    const Owned<GCancellable> cancellable(g_cancellable_new());
    const Deadline deadline(cancellable.get(), timeout);
    const BusConnection connection(cancellable.get());
    if (!connection.get()) return answer;

    GError* error = nullptr;
    const Owned<GDBusObjectManager> manager(udisks_object_manager_client_new_sync(
        connection.get(), G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_NONE, busName, managerPath, cancellable.get(), &error));
    g_clear_error(&error);
    if (!manager) return answer;
    gchar* owner = g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager.get()));
    // The manager can be built with no daemon on the bus; a null name owner means none holds the
    // name.
    if (!owner) return answer;
    g_free(owner);
    answer.daemonReached = true;

    // The objects and their properties came with the manager: nothing below waits on the bus.
    std::string drivePath;
    GList* objects = g_dbus_object_manager_get_objects(manager.get());
    for (GList* item = objects; item; item = item->next) {
        UDisksBlock* block = udisks_object_peek_block(UDISKS_OBJECT(item->data));
        if (block && udisks_block_get_device_number(block) == device) {
            if (const gchar* drive = udisks_block_get_drive(block)) drivePath = drive;
            break;
        }
    }
    g_list_free_full(objects, g_object_unref);
    // A block with no drive names the empty object path "/".
    if (drivePath.empty() || drivePath == "/") return answer;

    const Owned<GDBusObject> drive(g_dbus_object_manager_get_object(manager.get(), drivePath.c_str()));
    if (!drive) return answer;
    // Peeked, not referenced: `ata` is valid only while `drive` holds the object.
    UDisksDriveAta* ata = udisks_object_peek_drive_ata(UDISKS_OBJECT(drive.get()));
    if (!ata) return answer;
    Smart smart;
    smart.supported = udisks_drive_ata_get_smart_supported(ata);
    smart.enabled = udisks_drive_ata_get_smart_enabled(ata);
    smart.updated = udisks_drive_ata_get_smart_updated(ata);
    smart.failing = udisks_drive_ata_get_smart_failing(ata);
    answer.smart = smart;
    return answer;
}

} // namespace pebblenook::platform
