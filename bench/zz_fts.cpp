/*
 * Times FTS5 scoring strategies on the read-only database at argv[1] for the match expression
 * argv[2], over three rounds. Each round times loading fts_docsize into a table indexed by rowid,
 * one sweep call that visits every matching row through xQueryPhrase, per-row scoring with
 * instonly and with phonly, and a bare count(*). perRow, instonly and phonly add the same column
 * weights for each hit.
 */
#include <sqlite3.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>
#include <algorithm>
using Clock = std::chrono::steady_clock;
static double ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Accumulator for sweep: f holds one score per rowid, rows counts visited rows, and inst counts
// hit instances.
struct Acc { std::vector<float>* f; long rows; long inst; };
static int perRow(const Fts5ExtensionApi* api, Fts5Context* fts, void* p) {
    auto* acc = static_cast<Acc*>(p);
    int n = 0; api->xInstCount(fts, &n);
    // Each instance adds its column's weight; for example, two hits in column 0 and one in column
    // 2 give 12+12+1 = 25.
    static const float w[4] = {12, 4, 1, 3};
    float f = 0;
    for (int i = 0; i < n; ++i) { int ph, col, off; api->xInst(fts, i, &ph, &col, &off); f += w[col]; }
    auto id = api->xRowid(fts);
    (*acc->f)[id] += f;
    acc->rows++; acc->inst += n;
    return SQLITE_OK;
}
// sweep reaches the accumulator through this global, which main points at its local Acc before
// running the query.
static Acc* gAcc;
static void sweep(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    int phrases = api->xPhraseCount(fts);
    // xQueryPhrase calls perRow once for every row in the table that matches phrase i, so a single
    // sweep call scores the whole result set.
    for (int i = 0; i < phrases; ++i) api->xQueryPhrase(fts, i, gAcc, perRow);
    sqlite3_result_int(ctx, phrases);
}
static void instonly(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    int n = 0; api->xInstCount(fts, &n);
    static const float w[4] = {12, 4, 1, 3};
    float f = 0;
    for (int i = 0; i < n; ++i) { int ph, col, off; api->xInst(fts, i, &ph, &col, &off); f += w[col]; }
    sqlite3_result_double(ctx, f);
}
static void phonly(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    // column counts via xPhraseFirst iteration
    static const float w[4] = {12, 4, 1, 3};
    float f = 0;
    int phrases = api->xPhraseCount(fts);
    for (int p = 0; p < phrases; ++p) {
        Fts5PhraseIter it; int col, off;
        // The loop ends when col turns negative, which comes after the phrase's last instance in
        // this row.
        for (api->xPhraseFirst(fts, p, &it, &col, &off); col >= 0; api->xPhraseNext(fts, &it, &col, &off)) f += w[col];
    }
    sqlite3_result_double(ctx, f);
}

int main(int argc, char** argv) {
    sqlite3* db; sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr);
    // A negative cache_size is measured in KiB, so this gives an 8 MiB page cache; mmap_size=0
    // turns off memory-mapped reads.
    sqlite3_exec(db, "PRAGMA cache_size=-8192; PRAGMA mmap_size=0", 0, 0, 0);
    fts5_api* api = nullptr; sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr);
    // Binding a pointer of type fts5_api_ptr to fts5(?1) makes FTS5 write its API pointer into
    // api, which xCreateFunction needs.
    sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr); sqlite3_step(st); sqlite3_finalize(st);
    api->xCreateFunction(api, "sweep", nullptr, sweep, nullptr);
    api->xCreateFunction(api, "instonly", nullptr, instonly, nullptr);
    api->xCreateFunction(api, "phonly", nullptr, phonly, nullptr);
    const char* match = argv[2];
    for (int round = 0; round < 3; ++round) {
    // 1. load docsize
    auto t = Clock::now();
    std::vector<unsigned short> D(1'100'000);
    sqlite3_prepare_v2(db, "SELECT id, sz FROM fts_docsize", -1, &st, nullptr);
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto id = sqlite3_column_int64(st, 0); auto* b = (const unsigned char*)sqlite3_column_blob(st, 1); int sz = sqlite3_column_bytes(st, 1);
        // Only the last byte of each column-size varint has its high bit clear, so sizes under 128
        // add up exactly.
        int tot = 0; for (int i = 0; i < sz; ++i) if (!(b[i] & 0x80)) tot += b[i]; // approx
        if (id < (long)D.size()) D[id] = tot; ++n;
    }
    sqlite3_finalize(st);
    std::printf("docsize load %ld rows %.1f ms\n", n, ms(t));
    // 2. sweep via xQueryPhrase
    std::vector<float> f(1'100'000);
    Acc acc{&f, 0, 0}; gAcc = &acc;
    t = Clock::now();
    // LIMIT 1 stops after the first row, but by then sweep's own xQueryPhrase pass has covered
    // every match.
    sqlite3_prepare_v2(db, "SELECT sweep(fts) FROM fts WHERE fts MATCH ? LIMIT 1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, match, -1, SQLITE_STATIC);
    sqlite3_step(st); sqlite3_finalize(st);
    std::printf("sweep rows %ld inst %ld %.1f ms\n", acc.rows, acc.inst, ms(t));
    // 3. per-row aux via VDBE
    for (const char* fn : {"instonly", "phonly"}) {
    t = Clock::now();
    std::string sql = std::string("SELECT rowid, ") + fn + "(fts) FROM fts WHERE fts MATCH ?";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, match, -1, SQLITE_STATIC);
    long rows = 0; double s = 0;
    while (sqlite3_step(st) == SQLITE_ROW) { ++rows; s += sqlite3_column_double(st, 1) * D[sqlite3_column_int64(st, 0)]; }
    sqlite3_finalize(st);
    std::printf("%s rows %ld %.1f ms\n", fn, rows, ms(t));
    }
    t = Clock::now();
    sqlite3_prepare_v2(db, "SELECT count(*) FROM fts WHERE fts MATCH ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, match, -1, SQLITE_STATIC);
    sqlite3_step(st); long c = sqlite3_column_int64(st, 0); sqlite3_finalize(st);
    std::printf("count %ld %.1f ms\n", c, ms(t));
    }
}
