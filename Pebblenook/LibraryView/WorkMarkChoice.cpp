/*
 * Picks the mark a drive row shows from its drive record and work counts, and writes the tooltip
 * for that mark. choose tests in a fixed order, so a paused drive with work left shows paused
 * whether plugged in or not. The remaining drives split on whether any work still needs the disk,
 * and then on whether it is mounted. help formats the tooltip for each mark, and busyHelp lists
 * the passes still running for a busy drive.
 */
#include "Pebblenook/LibraryView/WorkMarkChoice.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "PebblenookCore/Catalog/BackgroundPass.hpp"

#include <QLocale>
#include <QStringList>

namespace pebblenook::app {

WorkMarkChoice::Mark WorkMarkChoice::choose(const Drive& drive, const DriveWork* work) {
    // No counts at all, or a drive with zero files, gets no mark.
    if (!work || work->files < 1) return Mark::none;
    // Paused needs work of either kind left; a paused drive with nothing left falls through to a
    // done mark.
    if (drive.paused && work->needsDrive() + work->withoutDrive() > 0) return Mark::paused;
    // Example: mounted with needsDrive 3 gives busy; unmounted with 3 gives partlyIndexed.
    if (work->needsDrive() > 0) return drive.isMounted ? Mark::busy : Mark::partlyIndexed;
    // Work that does not need the disk may still remain here; mounted with withoutDrive 5 is still
    // doneMounted.
    return drive.isMounted ? Mark::doneMounted : Mark::doneAway;
}

QString WorkMarkChoice::help(Mark mark, const Drive& drive, const DriveWork& work,
                             std::optional<std::int64_t> workingDriveId) {
    const QString percent = QString::number(work.percent());
    switch (mark) {
    case Mark::none:
        return {};
    case Mark::paused:
        return QStringLiteral("Paused at ") + percent +
               QStringLiteral("%. Right-click the drive and choose Resume enrichment to carry on.");
    case Mark::busy:
        return busyHelp(drive, work, workingDriveId);
    case Mark::partlyIndexed:
        return QStringLiteral("Partly indexed: ") + percent +
               QStringLiteral("% done. File names are searchable now. Plug the drive in and Pebblenook finishes the rest.");
    case Mark::doneMounted:
        // With nothing left at all, the short text is used; otherwise the longer one explains that
        // the rest is finished without the drive.
        if (work.withoutDrive() < 1) return QStringLiteral("Fully indexed. Safe to eject.");
        return QStringLiteral("Everything that needs the drive is done, so it is safe to eject. "
                              "The last of the search data is finished from this ") +
               QString::fromLatin1(PlatformWords::computer) + QLatin1Char('.');
    case Mark::doneAway:
        return QStringLiteral("Fully indexed.");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString WorkMarkChoice::busyHelp(const Drive& drive, const DriveWork& work, std::optional<std::int64_t> workingDriveId) {
    QStringList parts;
    // Passes are listed in this fixed order; one at 100% or with no percent is left out.
    for (const BackgroundPass* pass : {&BackgroundPass::thumbnails, &BackgroundPass::text, &BackgroundPass::ocr,
                                       &BackgroundPass::scenes, &BackgroundPass::speech}) {
        const auto percent = work.percent(pass->name);
        if (percent && *percent <= 99) {
            parts << QString::fromStdString(DriveWork::words(pass->name)) + QLatin1Char(' ') +
                         QString::number(*percent) + QLatin1Char('%');
        }
    }
    // Example: thumbnails at 40%, text at 100% and 1200 hashes give "thumbnails words 40%,
    // duplicate check: 1,200 files to go" in an English locale.
    if (work.hashes >= 1) {
        parts << QStringLiteral("duplicate check: ") + QLocale().toString(qint64(work.hashes)) +
                     QStringLiteral(" files to go");
    }
    // Only camera facts or faces left: name those passes rather than end on an empty list.
    if (parts.isEmpty()) {
        for (const BackgroundPass* pass : {&BackgroundPass::meta, &BackgroundPass::faces}) {
            // pending is a pointer to the DriveWork count for that pass, read through the work
            // record.
            if (work.*(pass->pending) > 0) parts << QString::fromStdString(DriveWork::words(pass->name));
        }
    }
    // An empty workingDriveId never equals a drive id, so every busy drive then reads as waiting.
    const QString state = workingDriveId == drive.id ? QStringLiteral("Indexing now") : QStringLiteral("Waiting its turn");
    return state + QStringLiteral(": ") + QString::number(work.percent()) +
           QStringLiteral("% done. Keep this drive connected. Still to do: ") + parts.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

} // namespace pebblenook::app
