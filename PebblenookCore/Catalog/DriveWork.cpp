#include "PebblenookCore/Catalog/DriveWork.hpp"

#include "PebblenookCore/Catalog/BackgroundPass.hpp"

#include <algorithm>

namespace pebblenook {

namespace {

struct Share {
    std::int64_t done;
    std::int64_t total;
};

Share share(const DriveWork& work) {
    // Five per-file passes, one more for each video's scenes; meta enters only as its pending count.
    const std::int64_t total = 5 * work.files + work.videos + (work.speechOn ? work.avFiles : 0) + work.meta +
                               (work.facesOn ? work.mediaFiles : 0);
    const std::int64_t pending = std::min(
        total, work.thumb + work.text + work.ocr + work.tags + work.vec + work.scenes + work.speech + work.meta + work.faces);
    return {total - pending, total};
}

} // namespace

double DriveWork::fraction() const {
    const auto [done, total] = share(*this);
    if (total <= 0) return 1.0;
    return double(done) / double(total);
}

int DriveWork::percent() const {
    if (remaining() == 0) return 100;
    const auto [done, total] = share(*this);
    if (total <= 0) return 99;
    // Integer division, since fraction() * 100 can land just below a whole percent.
    return int(std::min<std::int64_t>(99, done * 100 / total));
}

std::optional<int> DriveWork::percent(std::string_view passName) const {
    const auto* pass = BackgroundPass::named(passName);
    if (!pass || !pass->pending || !pass->total) return std::nullopt;
    const std::int64_t total = this->*pass->total;
    const std::int64_t pending = this->*pass->pending;
    if (total <= 0 || pending == 0) return 100;
    return int(std::min<std::int64_t>(99, (total - std::min(pending, total)) * 100 / total));
}

std::string DriveWork::words(std::string_view passName) {
    const auto* pass = BackgroundPass::named(passName);
    return std::string(pass ? pass->words : passName);
}

} // namespace pebblenook
