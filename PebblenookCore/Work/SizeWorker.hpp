#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace pebblenook {

// The "sizes" pass: the fast lane records a package (a folder the desktop shows as
// one file) as one row of size 0; this pass adds up the files inside it.
class SizeWorker final : public Worker {
public:
    // Sums a package as totalSize() does.
    using Summer = std::function<std::optional<std::int64_t>(const std::filesystem::path&, std::stop_token)>;

    // `summer` none: totalSize().
    explicit SizeWorker(std::shared_ptr<Catalog> catalog, Summer summer = {})
        : catalog_(std::move(catalog)), summer_(summer ? std::move(summer) : Summer(totalSize)) {}

    std::string name() const override { return "sizes"; }
    // One package after the other; a failed catalogue write ends the batch with its error.
    int runBatch(int limit, std::stop_token stop) override;

    // Bytes of the regular files under `folder`, hidden ones and those of nested
    // folders included; links are not followed and unreadable items are passed over.
    // None once `stop` is requested: a package of millions of files must not hold up quitting.
    static std::optional<std::int64_t> totalSize(const std::filesystem::path& folder, std::stop_token stop = {});

private:
    std::shared_ptr<Catalog> catalog_;
    Summer summer_;
};

} // namespace pebblenook
