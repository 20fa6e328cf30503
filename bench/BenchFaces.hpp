#pragma once

// What the face benchmarks share: faces that resemble each other as real ones do,
// and a catalogue in a temporary folder to store them in.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Faces/FaceIndex.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pebblenook::bench {

constexpr std::size_t dims = FaceIndex::dimensions;
constexpr int defaultIdentities = 1000;

inline void normalise(std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += double(x) * x;
    const auto scale = float(1.0 / std::sqrt(sum));
    for (float& x : v) x *= scale;
}

// Faces of one identity lie around its centre, about 0.6 alike.
class FaceMaker {
public:
    explicit FaceMaker(unsigned seed, int identities = defaultIdentities) : random_(seed), centres_(std::size_t(identities)) {
        for (auto& centre : centres_) centre = noise(1.0f);
    }
    std::vector<float> face(int identity) {
        auto v = noise(0.8f);
        for (std::size_t i = 0; i < dims; ++i) v[i] += centres_[std::size_t(identity)][i];
        normalise(v);
        return v;
    }
    int identity() { return std::uniform_int_distribution<int>(0, int(centres_.size()) - 1)(random_); }

private:
    std::vector<float> noise(float size) {
        std::normal_distribution<float> normal(0.0f, size / std::sqrt(float(dims)));
        std::vector<float> v(dims);
        for (float& x : v) x = normal(random_);
        if (size == 1.0f) normalise(v);
        return v;
    }
    std::mt19937 random_;
    std::vector<std::vector<float>> centres_;
};

// A catalogue in a temporary root with one drive and one photo, removed when done.
struct BenchCatalogue {
    std::filesystem::path root;
    std::unique_ptr<Catalog> catalog;
    std::int64_t drive = 0;
    std::int64_t file = 0;

    BenchCatalogue() {
        char pattern[] = "/tmp/pebblenook-bench-faces-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_unique<Catalog>(CatalogPaths(root));
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Photos', 0, 0)");
            drive = db.lastInsertRowId();
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                       "VALUES (?, 'a.jpg', 'a.jpg', 'jpg', 1, 0, 0, 'image', 0)",
                       {drive});
            file = db.lastInsertRowId();
        });
    }
    ~BenchCatalogue() {
        catalog.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Inserts an unnamed face without a group, as the faces pass stores it.
    std::int64_t insert(Connection& db, const std::vector<float>& v) const {
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                   "VALUES (?, ?, 0.5, 0.5, 0.1, 0.1, 0.5, 'auraface-v1', ?)",
                   {file, drive, FaceIndex::encode(v)});
        return db.lastInsertRowId();
    }
};

} // namespace pebblenook::bench
