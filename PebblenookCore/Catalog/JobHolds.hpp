#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace pebblenook {

// The files handed out by the job query and not yet let go, per pass clause. A batch
// that runs on (a read the kernel never returns from) keeps the files it holds from
// the next batch of its pass, while the files it has not begun can be let go to it.
class JobHolds : public std::enable_shared_from_this<JobHolds> {
public:
    // One file held by one batch; let go when the last copy of its job goes.
    class Hold {
    public:
        Hold(std::weak_ptr<JobHolds> table, std::string clause, std::int64_t fileId, std::int64_t batch)
            : table_(std::move(table)), clause_(std::move(clause)), fileId_(fileId), batch_(batch) {}
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // The batch begins reading the file: false when the file was let go to
        // another batch meanwhile, which then reads it instead.
        bool claim();

    private:
        friend class JobHolds;
        std::weak_ptr<JobHolds> table_;
        std::string clause_;
        std::int64_t fileId_;
        std::int64_t batch_;
        bool reading_ = false;  // guarded by the table's lock
        bool letGo_ = false;    // guarded by the table's lock
    };

    // The batch the calling thread runs for, set for as long as this lives; a job
    // query on that thread holds its files for that batch. 0: no batch. `onFiles`,
    // when given, is called on that thread whenever a job query hands the batch files.
    class BatchScope {
    public:
        explicit BatchScope(std::int64_t batch, std::function<void()> onFiles = {});
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;

    private:
        std::int64_t previous_;
        std::function<void()> previousOnFiles_;
    };
    static std::int64_t currentBatch() noexcept;
    // A job query of the calling thread handed it files: its batch hears of it.
    static void handedFiles();
    // A number no batch of this process had before.
    static std::int64_t newBatch() noexcept;

    // Files of `clause` held now.
    std::set<std::int64_t> held(std::string_view clause) const;
    // Holds `fileId` for the calling thread's batch.
    std::shared_ptr<Hold> hold(std::string_view clause, std::int64_t fileId);
    // Lets go the files of `batch` it has not begun reading, and those a later query of
    // the batch hands it; the batch then skips them.
    void letGoIdle(std::int64_t batch);

private:
    mutable std::mutex lock_;
    std::map<std::pair<std::string, std::int64_t>, Hold*, std::less<>> holds_;
    // Batches let go, whose later queries hold nothing: one left on a loaded machine may
    // not have run its query yet. Only batches left reading come here, a few per run.
    std::set<std::int64_t> letGoBatches_;
};

} // namespace pebblenook
