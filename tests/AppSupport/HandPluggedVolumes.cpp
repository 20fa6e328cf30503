/*
 * Holds hand-plugged volumes in a path-keyed map under one mutex, answers the volume-source
 * queries from that map, and calls the callbacks that start stored when plugIn or unplug changes
 * it. Each callback is copied under the lock and called after the lock is released, so a callback
 * that queries back does not deadlock on the non-recursive mutex. After stop, plugIn and unplug
 * still change the map but report nothing.
 */
#include "AppSupport/HandPluggedVolumes.hpp"

namespace pebblenook::test {

VolumeInfo HandPluggedVolumes::card(const std::filesystem::path& folder, const std::string& name,
                                    const std::optional<std::string>& uuid) {
    VolumeInfo volume;
    volume.url = folder;
    volume.name = name;
    volume.uuid = uuid;
    volume.filesystem = "exFAT";
    volume.totalBytes = 32'000'000'000;
    volume.availableBytes = 30'000'000'000;
    volume.isRemovable = true;
    return volume;
}

void HandPluggedVolumes::start(Callback onMount, Callback onUnmount) {
    std::lock_guard held(lock_);
    onMount_ = std::move(onMount);
    onUnmount_ = std::move(onUnmount);
}

void HandPluggedVolumes::stop() {
    std::lock_guard held(lock_);
    onMount_ = nullptr;
    onUnmount_ = nullptr;
}

std::vector<std::filesystem::path> HandPluggedVolumes::mountedURLs() {
    std::lock_guard held(lock_);
    std::vector<std::filesystem::path> urls;
    // The map is ordered by path, so the list comes back sorted by path rather than in plug order.
    for (const auto& [url, volume] : volumes_) urls.push_back(url);
    return urls;
}

std::optional<VolumeInfo> HandPluggedVolumes::probe(const std::filesystem::path& url) {
    std::lock_guard held(lock_);
    const auto found = volumes_.find(url);
    if (found == volumes_.end()) return std::nullopt;
    return found->second;
}

std::optional<VolumeInfo> HandPluggedVolumes::forFolder(const std::filesystem::path& folder) {
    if (auto volume = probe(folder)) return volume;
    return VolumeInfo::forFolder(folder);
}

bool HandPluggedVolumes::isVolumeRoot(const std::filesystem::path& url) { return probe(url).has_value(); }

void HandPluggedVolumes::plugIn(const VolumeInfo& volume) {
    Callback told;
    {
        std::lock_guard held(lock_);
        volumes_[volume.url] = volume;
        told = onMount_;
    }
    // Plugging the same url again replaces its facts and reports a mount again.
    if (told) told(volume.url);
}

void HandPluggedVolumes::unplug(const std::filesystem::path& url) {
    Callback told;
    {
        std::lock_guard held(lock_);
        volumes_.erase(url);
        told = onUnmount_;
    }
    // An unknown url erases nothing but is still reported as unmounted.
    if (told) told(url);
}

} // namespace pebblenook::test
