#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pebblenook::platform {

// A disk's own health verdict (S.M.A.R.T.) as the UDisks2 daemon reports it over
// the system bus. The daemon reads the disk itself and answers every user, where
// smartctl needs root to open the disk.
class UDisksHealth {
public:
    // What the daemon says of one drive's S.M.A.R.T. (its ATA interface).
    struct Smart {
        bool supported = false;
        bool enabled = false;
        // When the daemon last read the data, in seconds since 1970; 0 when it never has.
        std::uint64_t updated = 0;
        bool failing = false;

        bool operator==(const Smart&) const = default;
    };
    // The daemon's answer about one disk.
    struct Answer {
        // False when there is no system bus, or no UDisks2 daemon on it.
        bool daemonReached = false;
        // None when the daemon knows no such disk, or the disk has no ATA S.M.A.R.T.
        std::optional<Smart> smart;

        bool operator==(const Answer&) const = default;
    };

    static constexpr std::chrono::seconds defaultTimeout{10};

    // "Verified" or "Failing", the words smartctl's verdicts are stored as; none when
    // the disk has no S.M.A.R.T., has it turned off, or has not been read yet.
    static std::optional<std::string> statusWord(const Smart& smart);

    // Asks the daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard
    // socket) about the block device with this device number. Gives up after `timeout`.
    static Answer ask(dev_t device, std::chrono::milliseconds timeout = defaultTimeout);

    UDisksHealth() = delete;
};

} // namespace pebblenook::platform
