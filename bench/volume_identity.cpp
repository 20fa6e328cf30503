// Cost of recognising a volume on the mount road: listing its root, the
// fingerprint, a match against a catalogue of many drives, and one probe.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace pebblenook;

namespace {

// Builds a temporary folder holding `names` empty files, described as a 1 TB ext4 volume, and a
// fresh catalogue holding `drives` drives copied from that description; the destructor removes all
// of it.
struct Fixture {
    std::filesystem::path root;
    std::unique_ptr<Catalog> catalog;
    VolumeInfo volume;

    explicit Fixture(int names, int drives) {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/pebblenook-bench-XXXXXX";
        root = mkdtemp(pattern);
        const auto top = root / "volume";
        std::filesystem::create_directories(top);
        // Each temporary stream creates an empty file and closes it at once.
        for (int i = 0; i < names; ++i) std::ofstream(top / ("Folder " + std::to_string(i)));
        volume.url = top;
        volume.filesystem = "ext4";
        volume.totalBytes = 1'000'000'000'000;
        catalog = std::make_unique<Catalog>(CatalogPaths(root / "catalog"));
        // Drives of the same format and size, so every one is a candidate.
        for (int d = 0; d < drives; ++d) {
            // Each copy differs from the volume only by its uuid.
            auto other = volume;
            other.uuid = "UUID-" + std::to_string(d);
            catalog->addDrive(other, "Drive " + std::to_string(d), "blue", std::nullopt);
        }
    }
    ~Fixture() {
        // Closes the catalogue before remove_all deletes the folder that holds its files.
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

void topLevelOfARoot(benchmark::State& state) {
    // No drives, since only the listing of the root is timed.
    Fixture fixture(int(state.range(0)), 0);
    for (auto _ : state) benchmark::DoNotOptimize(Fingerprint::topLevel(fixture.volume.url));
}
BENCHMARK(topLevelOfARoot)->Arg(30)->Arg(300);

void fingerprintOfNames(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); ++i) names.push_back("Folder " + std::to_string(i));
    for (auto _ : state) benchmark::DoNotOptimize(Fingerprint::make("ext4", 1'000'000'000'000, names));
}
BENCHMARK(fingerprintOfNames)->Arg(30)->Arg(300);

void matchAgainstDrives(benchmark::State& state) {
    Fixture fixture(100, int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fixture.catalog->match(fixture.volume));
}
BENCHMARK(matchAgainstDrives)->Arg(10)->Arg(200);

void probeTheRootVolume(benchmark::State& state) {
    // Probes the machine's own root, so the timing depends on the host.
    for (auto _ : state) benchmark::DoNotOptimize(VolumeInfo::probe("/"));
}
BENCHMARK(probeTheRootVolume);

} // namespace

BENCHMARK_MAIN();
