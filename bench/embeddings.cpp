// Peak memory of the embeddings pass over 1,000 documents with a sentence model of
// real size: a random-weight ONNX graph shaped like a small English sentence model
// (a 30,522-token vocabulary, 384 values a token, six layers of four
// 384 x 384 and two 384 x 1,536 weights: 22.4 million weights, 90 MB), written by
// python3-onnx. Texts are cut at 32 tokens, which keeps a run of 1,000 documents
// short and changes the memory little: the weights are most of it. The pass as it
// runs, one model that its tasks share, is compared in the same run with one model
// loaded for each parallel task; each figure is the peak resident memory above the
// start of its run (the peak is reset through /proc/self/clear_refs), in MB, with
// the ratio of the two, and the seconds each took.
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Work/Chunked.hpp"
#include "PebblenookCore/Work/EmbeddingWorker.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pebblenook;

namespace {

constexpr int documents = 1000;
constexpr int vocabulary = 30522;

constexpr const char* modelScript = R"PY(
import sys
import numpy as np
from onnx import helper, numpy_helper, TensorProto

V, H, F, L, T = 30522, 384, 1536, 6, 32
rng = np.random.default_rng(7)
weights, nodes = [], []

def weight(name, shape, scale=0.02):
    weights.append(numpy_helper.from_array((rng.standard_normal(shape) * scale).astype(np.float32), name))
    return name

def const(name, values, dtype=np.float32):
    weights.append(numpy_helper.from_array(np.array(values, dtype), name))
    return name

def node(op, inputs, output):
    nodes.append(helper.make_node(op, inputs, [output]))
    return output

# Token rows by arithmetic on a one-hot matrix: OpenCV 4.6 gathers only from inputs.
const("rows", [T, 1], np.int64)
const("ones", np.ones((1, V)))
const("ids_apart", -np.arange(V, dtype=np.float32))
const("minus", [-1.0])
const("one", [1.0])
const("zero", [0.0])
node("Mul", ["attention_mask", "zero"], "unused")
node("Add", ["input_ids", "unused"], "ids")
node("Reshape", ["ids", "rows"], "column")
node("MatMul", ["column", "ones"], "spread")
node("Add", ["spread", "ids_apart"], "apart")
node("Abs", ["apart"], "distance")
node("Mul", ["distance", "minus"], "negative")
node("Add", ["negative", "one"], "closeness")
node("Relu", ["closeness"], "one_hot")
x = node("MatMul", ["one_hot", weight("word_embeddings", (V, H))], "tokens")
x = node("Add", [x, weight("position_embeddings", (T, H))], "embedded")
for layer in range(L):
    h = x
    for part in "qkvo":
        h = node("MatMul", [h, weight(f"l{layer}{part}", (H, H))], f"l{layer}{part}m")
        h = node("Add", [h, weight(f"l{layer}{part}b", (H,))], f"l{layer}{part}a")
    x = node("Add", [x, h], f"l{layer}r1")
    f = node("MatMul", [x, weight(f"l{layer}f1", (H, F))], f"l{layer}f1m")
    f = node("Relu", [node("Add", [f, weight(f"l{layer}f1b", (F,))], f"l{layer}f1a")], f"l{layer}f1r")
    f = node("MatMul", [f, weight(f"l{layer}f2", (F, H))], f"l{layer}f2m")
    f = node("Add", [f, weight(f"l{layer}f2b", (H,))], f"l{layer}f2a")
    x = node("Add", [x, f], f"l{layer}r2")
const("shape3", [1, T, H], np.int64)
node("Reshape", [x, "shape3"], "last_hidden_state")
inputs = [helper.make_tensor_value_info(n, TensorProto.INT64, [1, T]) for n in ("input_ids", "attention_mask")]
out = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, T, H])
model = helper.make_model(helper.make_graph(nodes, "sentence", inputs, [out], weights),
                          opset_imports=[helper.make_opsetid("", 11)])
with open(sys.argv[1], "wb") as f:
    f.write(model.SerializeToString())
)PY";

std::string word(int i) { return "word" + std::to_string(i); }

// kB of the named line of /proc/self/status.
long statusKB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}

// The peak resident size starts again from the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Fixture {
    std::filesystem::path root;
    std::shared_ptr<Catalog> catalog;
    std::vector<std::string> texts;

    Fixture() {
        char pattern[] = "/tmp/pebblenook-bench-embeddings-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_shared<Catalog>(CatalogPaths(root));
        const auto models = catalog->paths().models();
        std::filesystem::create_directories(models);
        const auto made = platform::ChildProcess::run("/usr/bin/python3", {"-c", modelScript, (models / Embedder::modelFile).string()},
                                                      std::chrono::minutes(5));
        if (!made || made->exitStatus != 0) {
            std::fprintf(stderr, "python3-onnx could not write the model: %s\n", made ? made->standardError.c_str() : "");
            std::exit(1);
        }
        std::ofstream vocab(models / Embedder::vocabFile);
        vocab << "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\n";
        for (int i = 5; i < vocabulary; ++i) vocab << word(i) << "\n";
        vocab.close();

        std::mt19937 random(11);
        std::uniform_int_distribution<int> pick(5, vocabulary - 1);
        const auto drive = catalog->pool().write([](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Bench', 0, 0)");
            return db.lastInsertRowId();
        });
        catalog->pool().write([&](Connection& db) {
            for (int i = 0; i < documents; ++i) {
                std::string text;
                for (int w = 0; w < 40; ++w) text += word(pick(random)) + " ";
                texts.push_back(text);
                const auto name = "note" + std::to_string(i) + ".txt";
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, "
                           "pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec) "
                           "VALUES (?, ?, ?, 'txt', 1000, 0, 0, 'doc', 0, 2, 1, 2, 2, 0)",
                           {drive, "notes/" + name, name});
                db.execute("INSERT INTO text(file_id, content, source, chars) VALUES (?, ?, 'native', ?)",
                           {db.lastInsertRowId(), text, std::int64_t(text.size())});
            }
        });
    }
    ~Fixture() {
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

unsigned tasks() { return std::max(std::thread::hardware_concurrency(), 4u) - 2; }

struct Use {
    double peakMB = 0;
    double seconds = 0;
};

// Peak resident memory above the start of `run`, and its time.
template <class Run>
Use measure(Run&& run) {
    Embedder::reset();
    malloc_trim(0);
    resetPeak();
    const long base = statusKB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    run();
    return {double(statusKB("VmHWM") - base) / 1024.0,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

void embeddingPassPeakMemory(benchmark::State& state) {
    Fixture fixture;
    const auto models = fixture.catalog->paths().models();
    for (auto _ : state) {
        fixture.catalog->pool().write([](Connection& db) { db.execute("UPDATE files SET pass_vec = 0"); });
        int done = 0;
        // The pass as it runs: batches of 64 until every document has its vector.
        const auto shared = measure([&] {
            EmbeddingWorker worker(fixture.catalog);
            while (const int finished = worker.runBatch(64, {})) done += finished;
        });
        // One model a parallel task, as the pass had it, on the same texts.
        const auto chunks = chunked(fixture.texts, fixture.texts.size() / tasks() + 1);
        const auto perTask = measure([&] {
            std::vector<std::jthread> workers;
            for (const auto& chunk : chunks) {
                workers.emplace_back([&models, chunk] {
                    Embedder own(models / Embedder::modelFile, models / Embedder::vocabFile);
                    for (const auto& text : chunk) benchmark::DoNotOptimize(own.embed(text));
                });
            }
        });
        state.counters["documents"] = done;
        state.counters["shared_model_peak_MB"] = shared.peakMB;
        state.counters["model_per_task_peak_MB"] = perTask.peakMB;
        state.counters["tasks"] = double(chunks.size());
        state.counters["ratio"] = shared.peakMB / perTask.peakMB;
        state.counters["shared_model_s"] = shared.seconds;
        state.counters["model_per_task_s"] = perTask.seconds;
    }
}

} // namespace

BENCHMARK(embeddingPassPeakMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
