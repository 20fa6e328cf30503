// Document text and OCR against Debian's command-line peers on the same files, each
// pair in the same run, taking turns: megabytes of PDF text per second against
// pdftotext, and OCR pages per minute against the tesseract command. The files are
// made in a temporary folder: PEBBLENOOK_BENCH_PDFS PDFs of 100 pages of text
// (default 20) and PEBBLENOOK_BENCH_SCANS pictures of a printed page (default 12).
// Run it with OMP_THREAD_LIMIT=1, as the OCR figures are per engine thread: the pass
// runs its engines side by side, and on a loaded machine a peer whose OpenMP loops
// start a thread per core crawls; main hands the limit to the peer in any case.
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "PebblenookCore/Work/PdfText.hpp"

#include "tests/Support/PdfObjects.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

const int pdfCount = int(platform::positiveIntegerFromEnvironment("PEBBLENOOK_BENCH_PDFS").value_or(20));
const int scanCount = int(platform::positiveIntegerFromEnvironment("PEBBLENOOK_BENCH_SCANS").value_or(12));
constexpr int pagesPerPdf = 100;
constexpr int linesPerPage = 50;

platform::ChildProcess::Result run(const fs::path& program, const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run(program, arguments, std::chrono::minutes(10));
    if (!result || result->exitStatus != 0) {
        throw std::runtime_error(program.string() + " failed: " + (result ? result->standardError : "not started"));
    }
    return *result;
}

fs::path folder() {
    static const fs::path made = [] {
        char pattern[] = "/tmp/pebblenook-bench-text-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        return fs::path(pattern);
    }();
    return made;
}

// Pages of running text in Helvetica, a line of some 90 characters at a time.
std::string textPDF(int seed) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    static const char* words[] = {"catalogue", "drive", "archive", "quarterly", "invoice", "summary", "meeting",
                                  "project", "budget", "timeline", "review", "holiday", "camera", "report"};
    unsigned state = unsigned(seed) * 2654435761u + 1;
    for (int page = 0; page < pagesPerPdf; ++page) {
        std::string content = "BT /F1 9 Tf 11 TL 36 760 Td\n";
        for (int line = 0; line < linesPerPage; ++line) {
            std::string text;
            while (text.size() < 90) {
                state = state * 1103515245u + 12345u;
                text += words[(state >> 16) % std::size(words)];
                text += ' ';
            }
            content += "(" + text + ") Tj T*\n";
        }
        content += "ET";
        const auto number = objects.size() + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(number + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += std::to_string(number) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pagesPerPdf) + " >>";
    return test::assemblePDF(objects);
}

const std::vector<fs::path>& pdfs() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> made;
        for (int i = 0; i < pdfCount; ++i) {
            made.push_back(folder() / ("text" + std::to_string(i) + ".pdf"));
            std::ofstream(made.back(), std::ios::binary) << textPDF(i);
        }
        return made;
    }();
    return files;
}

// A printed page: a paragraph of twelve lines at 300 dpi, black on white, as a PNG.
const std::vector<fs::path>& scans() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> made;
        for (int i = 0; i < scanCount; ++i) {
            std::string text;
            for (int line = 0; line < 12; ++line) {
                text += "Invoice " + std::to_string(4700 + i * 12 + line) +
                        " for the quarterly archive review of drive catalogue project\n";
            }
            const auto white = folder() / ("white" + std::to_string(i) + ".png");
            const auto black = folder() / ("black" + std::to_string(i) + ".png");
            made.push_back(folder() / ("scan" + std::to_string(i) + ".png"));
            run("/usr/bin/vips", {"text", white.string(), text, "--dpi", "300", "--width", "2200"});
            run("/usr/bin/vips", {"invert", white.string(), black.string()});
            run("/usr/bin/vips", {"embed", black.string(), made.back().string(), "100", "100", "2400", "1400",
                                  "--extend", "white"});
            fs::remove(white);
            fs::remove(black);
        }
        return made;
    }();
    return files;
}

struct Best {
    double ours = 1e300;
    double peer = 1e300;
};
Best pdfSeconds;
Best ocrSeconds;
double oursTextBytes = 0;
double peerTextBytes = 0;

double seconds(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

void BM_PdfText(benchmark::State& state) {
    const auto& files = pdfs();
    for (auto _ : state) {
        // Ours and the peer take turns, so that a burst of load on a shared machine hits both.
        auto start = Steady::now();
        double bytes = 0;
        for (const auto& file : files) bytes += double(PdfText::read(file, 1'000'000'000)->size());
        const double ours = seconds(start);
        start = Steady::now();
        double peerBytes = 0;
        for (const auto& file : files) {
            peerBytes += double(run("/usr/bin/pdftotext", {"-q", "-enc", "UTF-8", file.string(), "-"}).standardOutput.size());
        }
        const double peer = seconds(start);
        oursTextBytes = bytes;
        peerTextBytes = peerBytes;
        pdfSeconds.ours = std::min(pdfSeconds.ours, ours);
        pdfSeconds.peer = std::min(pdfSeconds.peer, peer);
        state.SetIterationTime(ours);
    }
    state.counters["ours_MB_per_s"] = oursTextBytes / 1e6 / pdfSeconds.ours;
    state.counters["pdftotext_MB_per_s"] = peerTextBytes / 1e6 / pdfSeconds.peer;
}

void BM_OCR(benchmark::State& state) {
    const auto& files = scans();
    platform::TextRecognizer recognizer(platform::TextRecognizer::Level::Accurate);
    for (auto _ : state) {
        auto start = Steady::now();
        for (const auto& file : files) {
            const auto picture = OCRWorker::loadImage(file, OCRWorker::maxPicturePixels);
            benchmark::DoNotOptimize(OCRWorker::recognize(recognizer, *picture));
        }
        const double ours = seconds(start);
        start = Steady::now();
        for (const auto& file : files) run("/usr/bin/tesseract", {file.string(), "stdout", "-l", "eng", "--psm", "3"});
        const double peer = seconds(start);
        ocrSeconds.ours = std::min(ocrSeconds.ours, ours);
        ocrSeconds.peer = std::min(ocrSeconds.peer, peer);
        state.SetIterationTime(ours);
    }
    state.counters["ours_pages_per_min"] = 60.0 * double(files.size()) / ocrSeconds.ours;
    state.counters["tesseract_pages_per_min"] = 60.0 * double(files.size()) / ocrSeconds.peer;
}

BENCHMARK(BM_PdfText)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OCR)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (pdfSeconds.ours < 1e300) {
        const double ours = oursTextBytes / 1e6 / pdfSeconds.ours;
        const double peer = peerTextBytes / 1e6 / pdfSeconds.peer;
        std::printf("PDF text (%d PDFs of %d pages): ours %.2f MB/s, pdftotext %.2f MB/s; ratio ours / pdftotext %.2f\n",
                    pdfCount, pagesPerPdf, ours, peer, ours / peer);
    }
    if (ocrSeconds.ours < 1e300) {
        const double ours = 60.0 * scanCount / ocrSeconds.ours;
        const double peer = 60.0 * scanCount / ocrSeconds.peer;
        std::printf("OCR (%d printed pages): ours %.1f pages/min, tesseract %.1f pages/min; ratio ours / tesseract %.2f\n",
                    scanCount, ours, peer, ours / peer);
    }
    std::error_code error;
    fs::remove_all(folder(), error);
    return 0;
}
