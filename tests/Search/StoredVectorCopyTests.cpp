#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Search/StoredVectorCopy.hpp"
#include "PebblenookCore/Search/StoredVectorDot.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pebblenook;

namespace {

constexpr int dims = 40;  // not a multiple of the wide kernels' width

// The scan as first written: every stored vector of the model that passes the
// filters, read in file-id order, the best k kept with the first read on ties.
std::vector<Searcher::VectorHit> everyRow(Catalog& catalog, const std::string& model, const std::vector<float>& query,
                                          double minimum, std::size_t k, const SearchFilters& filters) {
    const auto condition = Searcher::filterSQL(filters);
    std::vector<DatabaseValue> arguments{model, std::int64_t(query.size())};
    arguments.insert(arguments.end(), condition.arguments.begin(), condition.arguments.end());
    std::vector<Searcher::VectorHit> taken;
    catalog.pool().read([&](Connection& db) {
        db.forEach("SELECT e.file_id, e.vector FROM embeddings e\n"
                   "JOIN files f ON f.id = e.file_id JOIN drives d ON d.id = f.drive_id\n"
                   "WHERE e.model = ? AND e.dims = ? " +
                       condition.sql + " ORDER BY e.file_id",
                   arguments, [&](const Row& row) {
                       const auto bytes = row.at<BlobBytes>(1);
                       if (bytes.size() != query.size() * 4) return;
                       const double similarity = StoredVectorDot::dot(bytes.data(), query.data(), query.size());
                       if (similarity < minimum) return;
                       taken.push_back({row.at<std::int64_t>(0), similarity});
                   });
    });
    std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.similarity > b.similarity; });
    if (taken.size() > k) taken.resize(k);
    return taken;
}

class StoredVectorCopyTest : public test::CatalogFixture {
protected:
    std::int64_t plugged = addDrive("Plugged", true);
    std::int64_t drawer = addDrive("Drawer");
    Searcher searcher{catalog};
    // Used directly as well, so that a copy which gave up and left the scan to the table shows.
    StoredVectorCopy copy{catalog->pool()};
    std::mt19937 random{11};
    std::vector<std::vector<float>> stored;
    int made = 0;

    std::vector<float> unitVector(std::size_t length = dims) {
        std::normal_distribution<float> normal;
        std::vector<float> v(length);
        float sum = 0;
        for (auto& x : v) {
            x = normal(random);
            sum += x * x;
        }
        for (auto& x : v) x /= std::sqrt(sum);
        return v;
    }
    // The copy's hits once it is loaded: a copy not loaded yet leaves the scan to the table.
    static std::optional<std::vector<Searcher::VectorHit>> loadedBest(StoredVectorCopy& from, const std::string& model,
                                                                     const std::vector<float>& query, double minimum,
                                                                     std::size_t k, const SearchFilters& filters = {}) {
        auto found = from.best(model, query, minimum, k, Searcher::filterSQL(filters));
        if (!found) {
            from.waitForLoads();
            found = from.best(model, query, minimum, k, Searcher::filterSQL(filters));
        }
        if (!found) return std::nullopt;
        std::vector<Searcher::VectorHit> hits;
        for (const auto& hit : *found) hits.push_back({hit.fileId, hit.similarity});
        return hits;
    }
    static Blob blobOf(const std::vector<float>& v) {
        Blob blob(v.size() * 4);
        std::memcpy(blob.data(), v.data(), blob.size());
        return blob;
    }
    // Files on both drives, photos and clips, most with a vector, some vectors
    // repeated exactly (equal similarities), some of another model or length.
    void fill(int files) {
        catalog->pool().write([&](Connection& db) {
            for (int i = made; i < made + files; ++i) {
                const auto ext = i % 3 == 0 ? "mov" : "jpg";
                db.execute("INSERT INTO files (drive_id, path, name, ext, kind) VALUES (?, ?, ?, ?, ?)",
                           {i % 4 == 0 ? drawer : plugged, "f/" + std::to_string(i) + "." + ext,
                            std::to_string(i) + "." + ext, ext, i % 3 == 0 ? "video" : "image"});
                const auto id = db.lastInsertRowId();
                if (i % 10 == 9) continue;
                const auto v = i % 7 == 3 && !stored.empty() ? stored[std::size_t(i) % stored.size()] : unitVector();
                stored.push_back(v);
                const bool other = i % 50 == 1;
                const auto vector = i % 60 == 2 ? unitVector(dims + 8) : v;
                db.execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (?, ?, ?, ?)",
                           {id, blobOf(vector), std::int64_t(vector.size()),
                            other ? "onnx-sentence-en-v1" : "mobileclip-s0"});
            }
        });
        made += files;
    }
    void expectSameAsEveryRow(const char* when) {
        SearchFilters none, drawerOnly, mountedClips;
        drawerOnly.driveIds = {drawer};
        mountedClips.kinds = {FileKind::video};
        mountedClips.mountedOnly = true;
        mountedClips.minSize = 0;
        std::vector<std::vector<float>> queries{unitVector(), unitVector(), stored[5], stored[40]};
        auto scaled = stored[7];
        for (auto& x : scaled) x *= 3;  // not of unit length
        queries.push_back(scaled);
        for (const auto& query : queries) {
            for (const double minimum : {-1.0, 0.18}) {
                for (const int k : {100, 3}) {
                    for (const auto* filters : {&none, &drawerOnly, &mountedClips}) {
                        searcher.vectorCandidates = k;
                        const auto expected = everyRow(*catalog, "mobileclip-s0", query, minimum, std::size_t(k), *filters);
                        EXPECT_EQ(searcher.scan("mobileclip-s0", query, minimum, *filters), expected)
                            << when << ": minimum " << minimum << ", k " << k;
                        const auto copied = loadedBest(copy, "mobileclip-s0", query, minimum, std::size_t(k), *filters);
                        ASSERT_TRUE(copied.has_value()) << when;
                        EXPECT_EQ(*copied, expected) << when << ": minimum " << minimum << ", k " << k;
                    }
                }
            }
        }
    }
};

TEST_F(StoredVectorCopyTest, FindsTheSameHitsAsAScanOfEveryRow) {
    fill(2000);
    expectSameAsEveryRow("first scan");
    // The other model and the other length have copies of their own.
    searcher.vectorCandidates = 100;
    const auto sentence = everyRow(*catalog, "onnx-sentence-en-v1", stored[1], 0.0, 100, {});
    EXPECT_FALSE(sentence.empty());
    EXPECT_EQ(searcher.scan("onnx-sentence-en-v1", stored[1], 0.0, {}), sentence);
    EXPECT_EQ(loadedBest(copy, "onnx-sentence-en-v1", stored[1], 0.0, 100), sentence);
    const auto longer = unitVector(dims + 8);
    const auto longerHits = everyRow(*catalog, "mobileclip-s0", longer, -1.0, 100, {});
    EXPECT_EQ(searcher.scan("mobileclip-s0", longer, -1.0, {}), longerHits);
    EXPECT_EQ(loadedBest(copy, "mobileclip-s0", longer, -1.0, 100), longerHits);
}

TEST_F(StoredVectorCopyTest, NoScanWaitsForTheCopyToLoad) {
    fill(600);
    std::mutex mutex;
    std::condition_variable_any changed;
    int chunks = 0;
    bool released = false;
    // Each load is held before its first chunk of rows until the test lets it go.
    StoredVectorCopy held(catalog->pool(), [&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        ++chunks;
        changed.notify_all();
        changed.wait(lock, stop, [&] { return released; });
    });
    const auto query = unitVector();
    const auto expected = everyRow(*catalog, "mobileclip-s0", query, -1.0, 10, {});
    // The first scan starts the load and leaves the scan to the table at once.
    EXPECT_FALSE(held.best("mobileclip-s0", query, -1.0, 10, {}).has_value());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return chunks > 0; });
    }
    // While the load is held, scans still answer at once and start no second load.
    EXPECT_FALSE(held.best("mobileclip-s0", query, -1.0, 10, {}).has_value());
    EXPECT_EQ(held.bytes(), 0u);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    held.waitForLoads();
    EXPECT_EQ(chunks, 1);
    EXPECT_GT(held.bytes(), 0u);
    const auto copied = held.best("mobileclip-s0", query, -1.0, 10, {});
    ASSERT_TRUE(copied.has_value());
    std::vector<Searcher::VectorHit> hits;
    for (const auto& hit : *copied) hits.push_back({hit.fileId, hit.similarity});
    EXPECT_EQ(hits, expected);

    // A new searcher's first scan, its copy not loaded, reads the table: the same hits.
    Searcher fresh{catalog};
    fresh.vectorCandidates = 10;
    EXPECT_EQ(fresh.scan("mobileclip-s0", query, -1.0, {}), expected);
    fresh.waitForVectorCopies();
    EXPECT_EQ(fresh.scan("mobileclip-s0", query, -1.0, {}), expected);
}

TEST_F(StoredVectorCopyTest, GoingAwayStopsALoadUnderWay) {
    fill(300);
    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false, stopped = false;
    {
        // The load is held until it is told to stop: the copy goes away only if its load looks at its stop token.
        StoredVectorCopy held(catalog->pool(), [&](std::stop_token stop) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, stop, [] { return false; });
            stopped = stop.stop_requested();
        });
        EXPECT_FALSE(held.best("mobileclip-s0", unitVector(), -1.0, 10, {}).has_value());
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    EXPECT_TRUE(stopped);
}

TEST_F(StoredVectorCopyTest, AFailedLoadIsTriedAgainByALaterScan) {
    fill(300);
    std::atomic<int> loads{0};
    StoredVectorCopy failing(catalog->pool(), [&](std::stop_token) {
        if (loads++ == 0) throw std::runtime_error("the read failed");
    });
    const auto query = unitVector();
    EXPECT_FALSE(failing.best("mobileclip-s0", query, -1.0, 10, {}).has_value());
    failing.waitForLoads();
    EXPECT_EQ(loads, 1);  // not tried again on its own
    EXPECT_EQ(failing.bytes(), 0u);
    EXPECT_EQ(loadedBest(failing, "mobileclip-s0", query, -1.0, 10), everyRow(*catalog, "mobileclip-s0", query, -1.0, 10, {}));
    EXPECT_EQ(loads, 2);
}

TEST_F(StoredVectorCopyTest, StaysTrueToTheTableAsVectorsComeAndGo) {
    fill(1500);
    expectSameAsEveryRow("before the changes");
    // Files removed (their vectors go with them), vectors replaced, new ones added,
    // a vector moved to another model, a drive removed: each write as the catalogue makes it.
    execute("DELETE FROM files WHERE id % 11 = 0");
    catalog->pool().write([&](Connection& db) {
        for (std::int64_t id = 3; id < 1500; id += 17) {
            if (id % 11 == 0) continue;
            db.execute("INSERT OR REPLACE INTO embeddings (file_id, vector, dims, model) VALUES (?, ?, ?, 'mobileclip-s0')",
                       {id, blobOf(unitVector()), std::int64_t(dims)});
        }
    });
    execute("UPDATE embeddings SET model = 'onnx-sentence-en-v1' WHERE file_id % 13 = 0");
    fill(300);
    expectSameAsEveryRow("after the changes");
    execute("DELETE FROM drives WHERE id = ?", {drawer});
    expectSameAsEveryRow("after a drive was removed");
}

TEST_F(StoredVectorCopyTest, SeesWhatAnotherConnectionWrites) {
    fill(1200);
    expectSameAsEveryRow("before the other connection wrote");
    // Another connection, as another process would hold: its writes never pass this pool's writer.
    Connection other(catalog->paths().database(), Connection::Mode::readWrite, Connection::Options{});
    const auto write = [&](const std::string& sql, Arguments arguments = {}) {
        other.execute("BEGIN IMMEDIATE");
        other.execute(sql, std::move(arguments));
        other.execute("COMMIT");
    };
    for (std::int64_t id = 5; id < 1200; id += 23) {
        write("UPDATE embeddings SET vector = ? WHERE file_id = ?", {blobOf(unitVector()), id});
    }
    write("DELETE FROM embeddings WHERE file_id % 9 = 0");
    // A vector moved to a file that had none.
    write("UPDATE embeddings SET file_id = (SELECT min(id) FROM files WHERE id > 100 AND id NOT IN "
          "(SELECT file_id FROM embeddings)) WHERE file_id = 31");
    write("INSERT INTO files (drive_id, path, name) VALUES (?, 'x/near.jpg', 'near.jpg')", {plugged});
    const auto near = stored[40];
    write("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (last_insert_rowid(), ?, ?, 'mobileclip-s0')",
          {blobOf(near), std::int64_t(dims)});
    expectSameAsEveryRow("after the other connection wrote");
    // A delete of every row, which SQLite would do without visiting a row were nothing watching.
    write("DELETE FROM embeddings");
    expectSameAsEveryRow("after every vector was deleted");
    fill(200);
    expectSameAsEveryRow("after new vectors came");
}

TEST_F(StoredVectorCopyTest, ReadsTheTableAgainWhenChangesItMissedWereLetGo) {
    fill(800);
    expectSameAsEveryRow("at first");
    for (std::int64_t id = 2; id < 800; id += 5) {
        execute("UPDATE embeddings SET vector = ? WHERE file_id = ?", {blobOf(unitVector()), id});
    }
    // The log's oldest entries let go, as it does past its bound, some of them not yet taken in.
    execute("DELETE FROM embedding_changes WHERE seq < (SELECT max(seq) FROM embedding_changes) - 10");
    const auto query = unitVector();
    EXPECT_FALSE(copy.best("mobileclip-s0", query, -1.0, 10, {}).has_value());
    searcher.vectorCandidates = 100;
    EXPECT_EQ(searcher.scan("mobileclip-s0", query, -1.0, {}), everyRow(*catalog, "mobileclip-s0", query, -1.0, 100, {}));
    expectSameAsEveryRow("read again");
}

TEST_F(StoredVectorCopyTest, TheChangeLogKeepsItsNewestEntriesOnly) {
    fill(10);
    catalog->pool().write([&](Connection& db) {
        for (int i = 0; i < 70'000; ++i) db.execute("UPDATE embeddings SET dims = dims WHERE file_id = 1");
    });
    EXPECT_EQ(count("SELECT count(*) FROM embedding_changes"), 65536);
    EXPECT_EQ(count("SELECT max(seq) - min(seq) + 1 FROM embedding_changes"), 65536);
}

TEST_F(StoredVectorCopyTest, HoldsAboutAQuarterOfTheStoredVectors) {
    const int wide = 512, count = 400;
    catalog->pool().write([&](Connection& db) {
        for (int i = 0; i < count; ++i) {
            db.execute("INSERT INTO files (drive_id, path, name) VALUES (?, ?, ?)",
                       {plugged, "p/" + std::to_string(i), std::to_string(i)});
            db.execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (?, ?, ?, 'mobileclip-s0')",
                       {db.lastInsertRowId(), blobOf(unitVector(wide)), std::int64_t(wide)});
        }
    });
    StoredVectorCopy copy(catalog->pool());
    EXPECT_EQ(copy.bytes(), 0u);  // nothing before the first scan
    const auto query = unitVector(wide);
    ASSERT_TRUE(loadedBest(copy, "mobileclip-s0", query, -1.0, 10).has_value());
    EXPECT_LT(copy.bytes(), std::size_t(count) * wide * 4 * 3 / 10);
    EXPECT_GT(copy.bytes(), std::size_t(count) * wide);
    // A query that is not a number anywhere is left to the scan of the table.
    auto broken = query;
    broken[3] = std::nanf("");
    EXPECT_FALSE(copy.best("mobileclip-s0", broken, -1.0, 10, {}).has_value());
}

} // namespace
