/*
 * Builds the texts the clip marker shows: its help and button texts, the offline panel's symbol,
 * title and remedy, the message of an empty moments list, and the timecode readouts. The offline
 * texts are chosen by the kind of drive. The empty-list text is chosen from the speech setting,
 * whether the clip is video and the state of each scan. Each function keeps no state and builds
 * its text from its arguments and fixed platform words.
 */
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"
#include "PebblenookCore/Media/Timecode.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <cmath>

namespace pebblenook::app {

namespace {

QString commandKey() { return QString::fromLatin1(PlatformWords::commandKey); }

} // namespace

QString ClipMarkerText::addHelp() {
    return QStringLiteral("Add this range to your selects (") + commandKey() + QStringLiteral("\u21A9)");
}

QString ClipMarkerText::help() {
    return QStringLiteral("Space plays and pauses. I marks in, O marks out, ") + commandKey() +
           QStringLiteral("\u21A9 adds the range. Click a line at the right to jump to it.");
}

QString ClipMarkerText::cannotPlay() {
    return QStringLiteral("This file can't be played on this ") + QString::fromLatin1(PlatformWords::computer) +
           QStringLiteral(".");
}

QString ClipMarkerText::selectsButton(std::size_t count) {
    // The count is widened to qulonglong so QString::number takes it whatever std::size_t is.
    return QStringLiteral("Selects (") + QString::number(qulonglong(count)) + QStringLiteral(")");
}

QString ClipMarkerText::length(double seconds) { return QStringLiteral("\u00B7 ") + fmtDuration(seconds); }

QString ClipMarkerText::offlineSymbol(const Drive& drive) {
    // A network drive comes first, then a folder; anything else counts as a removable drive.
    return drive.isNetwork()  ? QStringLiteral("network-server")
           : drive.isFolder() ? QStringLiteral("folder")
                              : QStringLiteral("drive-removable-media");
}

QString ClipMarkerText::offlineTitle(const Drive& drive) {
    return QString::fromStdString(drive.name) + QStringLiteral(" is ") + ViewTexts::stateWord(drive);
}

QString ClipMarkerText::offlineDescription(const Drive& drive) {
    const QString remedy = drive.isNetwork()  ? QStringLiteral("Connect ") + QString::fromStdString(drive.name)
                           : drive.isFolder() ? QStringLiteral("Put the folder ") + QString::fromStdString(drive.name) +
                                                    QStringLiteral(" back where it was")
                                              : QStringLiteral("Plug In ") + QString::fromStdString(drive.name);
    return remedy +
           QStringLiteral(" to play this clip and mark in and out points. What was said and what's on screen is listed "
                          "at the right, and selects you've already marked export without the drive.");
}

QString ClipMarkerText::noMoments(bool speechOn, bool video, const ClipScans& scans) {
    using State = ClipScans::State;
    // An audio clip has no scenes, so for it scenes are never still to come.
    const bool scenesToCome = video && scans.scenes == State::toDo;
    if (speechOn) {
        // Either scan still to do gives the waiting text, even when the other scan already found
        // nothing.
        if (scenesToCome || scans.speech == State::toDo) {
            return QStringLiteral("Nothing said or seen here yet. Pebblenook lists speech and scene changes once "
                                  "this file has been scanned.");
        }
        return video ? QStringLiteral("Nothing said or seen here. No speech or scene changes were found in this file, "
                                      "or it couldn't be scanned.")
                     : QStringLiteral("Nothing said here. No speech was found in this file, or it couldn't be scanned.");
    }
    // Sound only: there are no scenes to wait for.
    if (!video) return QStringLiteral("Turn on speech transcripts in Settings to list what's said in this clip.");
    const QString speech = QStringLiteral(" Turn on speech transcripts in Settings to list what's said, too.");
    // For a video with speech off, a done scene scan gives "No scene changes were found in this
    // clip." followed by the hint to turn on speech.
    switch (scans.scenes) {
    case State::toDo:
        return QStringLiteral("Scene changes appear here once this clip has been scanned.") + speech;
    case State::done:
        return QStringLiteral("No scene changes were found in this clip.") + speech;
    case State::skipped:
        // A skipped scan falls out of the switch to the text that allows for a failed scan.
        break;
    }
    return QStringLiteral("No scene changes were found in this clip, or it couldn't be scanned.") + speech;
}

QString ClipMarkerText::menuEntry(const Drive& drive) {
    // Built once and shared by every call.
    static const QString entry = QStringLiteral("Mark In and Out\u2026");
    if (drive.isMounted) return entry;
    const QString remedy = drive.isNetwork()  ? QStringLiteral("connect")
                           : drive.isFolder() ? QStringLiteral("put back")
                                              : QStringLiteral("plug in");
    // An away removable drive named Card A gives "Mark In and Out… (plug in Card A)".
    return entry + QStringLiteral(" (") + remedy +
           QStringLiteral(" ") + QString::fromStdString(drive.name) + QStringLiteral(")");
}

QString ClipMarkerText::timecode(double seconds, const std::optional<ClipMedia>& media) {
    // Without facts the frame length is 0, which sends the time to the minutes-and-seconds form
    // below.
    const double frame = media ? media->frameDuration() : 0;
    // Without a usable frame length no frame count can be formed.
    if (!media || !std::isfinite(frame) || frame <= 0 || media->tcBase() < 1) {
        return QString::fromStdString(SceneWorker::timecode(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0));
    }
    // Times are rounded to the nearest frame: at 25 fps, 2.0 s is frame 50, which is then added to
    // the clip's start timecode in frames.
    const double frames = std::round(seconds / frame);
    // Far beyond any clip: no frame count to write.
    if (!std::isfinite(frames) || std::abs(frames) > 1e15) return QString::fromStdString(SceneWorker::timecode(0));
    return QString::fromStdString(
        Timecode::string(media->tcStartFrames + std::int64_t(frames), media->tcBase(), media->dropFrame));
}

} // namespace pebblenook::app
