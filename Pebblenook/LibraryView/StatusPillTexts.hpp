#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace pebblenook::app {

// The words of the status pill, from the model's state alone, so that they can be
// read without a window.
struct StatusPillTexts {
    // What the pill shows: reading names wins over whatever the background loop says.
    // Held: the loop is idle while work waits that this build cannot do.
    enum class State { reading, working, paused, held, upToDate };

    // The slice of the model the texts read.
    struct Inputs {
        const std::map<std::int64_t, IndexProgress>& progress;
        const SchedulerStatus& status;
        std::optional<std::int64_t> workingDriveId;
        const std::vector<Drive>& drives;
        const std::map<std::int64_t, DriveWork>& work;
        // What this build can do: read text in pictures, transcribe speech.
        bool readsText = true;
        bool transcribes = true;
    };

    // Why work waits that this build cannot do: the first reason's text, and the help
    // that explains every reason.
    struct Held {
        QString text;
        QString help;
    };

    static constexpr const char* readingHelp =
        "Reading file names from the drive. Names are searchable as soon as they appear. "
        "Keep the drive connected until this finishes.";
    static constexpr const char* upToDate = "Up to date";
    static constexpr const char* generic = "Building previews and search data\u2026";
    static constexpr const char* noTextReading = "Can't read text in pictures: install tesseract-ocr-eng";
    static constexpr const char* noTextReadingHelp =
        "Pictures, scanned PDFs and video frames wait for their text: Tesseract's English data is not "
        "installed. Install Debian's package tesseract-ocr-eng, then start Pebblenook again.";
    static constexpr const char* noTranscribing = "Can't transcribe speech: this build has no whisper.cpp";
    static constexpr const char* noTranscribingHelp =
        "Speech transcripts are switched on, but this build was made without whisper.cpp: video and audio "
        "files wait for their transcripts until Pebblenook runs from a build made with it.";

    // The walks still reading names, in the map's order.
    static std::vector<IndexProgress> readers(const std::map<std::int64_t, IndexProgress>& progress);
    static State state(const Inputs& in);
    // None when the work counts show nothing waiting for what this build lacks.
    static std::optional<Held> held(const Inputs& in);

    static QString readingText(const Inputs& in, const IndexProgress& reader, int others);
    static QString workingText(const Inputs& in, std::string_view pass);
    static QString workingHelp(const Inputs& in);

    StatusPillTexts() = delete;
};

} // namespace pebblenook::app
