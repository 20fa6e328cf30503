/*
 * Turns a snapshot of the model into the pill's state, text and tooltip, touching no widget. state
 * ranks the cases: any unfinished name-reading walk comes first, then a working or paused
 * scheduler, then work held for a capability this build lacks, and otherwise up to date. The text
 * builders look drives up by id in the given vector and work counts by id in the given map. When a
 * lookup fails, they fall back to plainer words without a drive name.
 */
#include "Pebblenook/LibraryView/StatusPillTexts.hpp"

#include "PebblenookCore/Catalog/BackgroundPass.hpp"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace pebblenook::app {

namespace {

// A linear search that gives null for an absent id or no match; the pointer lasts only while the
// vector is unchanged.
const Drive* findDrive(const std::vector<Drive>& drives, std::optional<std::int64_t> id) {
    if (!id) return nullptr;
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == *id; });
    return found == drives.end() ? nullptr : &*found;
}

// Null when the drive has no work counts yet.
const DriveWork* findWork(const std::map<std::int64_t, DriveWork>& work, std::int64_t id) {
    const auto found = work.find(id);
    return found == work.end() ? nullptr : &found->second;
}

QString name(const Drive& drive) { return QString::fromStdString(drive.name); }

} // namespace

// Copies only unfinished reports, so a map whose walks have all finished gives an empty vector and
// the state is not reading.
std::vector<IndexProgress> StatusPillTexts::readers(const std::map<std::int64_t, IndexProgress>& progress) {
    std::vector<IndexProgress> unfinished;
    for (const auto& [id, report] : progress) {
        if (!report.finished) unfinished.push_back(report);
    }
    return unfinished;
}

StatusPillTexts::State StatusPillTexts::state(const Inputs& in) {
    // Reading wins even while the scheduler is working or paused.
    if (!readers(in.progress).empty()) return State::reading;
    if (in.status.asWorking()) return State::working;
    if (in.status.asPaused()) return State::paused;
    if (held(in)) return State::held;
    return State::upToDate;
}

std::optional<StatusPillTexts::Held> StatusPillTexts::held(const Inputs& in) {
    // Takes a pointer to a count member and is true when any drive's count of that kind is above
    // zero.
    const auto waiting = [&](std::int64_t DriveWork::*count) {
        return std::any_of(in.work.begin(), in.work.end(), [&](const auto& entry) { return entry.second.*count > 0; });
    };
    QStringList texts;
    QStringList helps;
    if (!in.readsText && waiting(&DriveWork::ocr)) {
        texts << QString::fromUtf8(noTextReading);
        helps << QString::fromUtf8(noTextReadingHelp);
    }
    if (!in.transcribes && waiting(&DriveWork::speech)) {
        texts << QString::fromUtf8(noTranscribing);
        helps << QString::fromUtf8(noTranscribingHelp);
    }
    // Neither lacking capability has work waiting, or the build has both.
    if (texts.isEmpty()) return std::nullopt;
    // The text names only the first reason, while the help joins every reason; with both missing
    // and both kinds waiting, the text is the one about reading text and the help holds both
    // sentences.
    return Held{texts.front(), helps.join(QLatin1Char(' '))};
}

QString StatusPillTexts::readingText(const Inputs& in, const IndexProgress& reader, int others) {
    // The count is formatted with the default locale's digit grouping, for example "12,345 files"
    // in an English locale.
    const QString count = QLocale().toString(qint64(reader.scanned)) + QStringLiteral(" files");
    const Drive* drive = findDrive(in.drives, reader.driveId);
    // With no matching drive, neither a name nor the "(+N more)" suffix is shown.
    if (!drive) return QStringLiteral("Cataloguing\u2026 ") + count;
    QString text = QStringLiteral("Reading ") + name(*drive) + QStringLiteral("\u2026 ") + count;
    if (others >= 1) text += QStringLiteral(" (+") + QString::number(others) + QStringLiteral(" more)");
    return text;
}

QString StatusPillTexts::workingText(const Inputs& in, std::string_view pass) {
    const Drive* drive = findDrive(in.drives, in.workingDriveId);
    // No pass yet: the loop has not reported since launch.
    if (!drive || pass.empty() || pass == BackgroundPass::sizes.name) return QString::fromUtf8(generic);
    // Past the guard, a known drive and a non-empty pass other than sizes are certain.
    const QString words = QString::fromStdString(DriveWork::words(pass));
    const DriveWork* work = findWork(in.work, drive->id);
    if (work) {
        // With a percent the text reads as "Name: words 42%", and without one, or without any work
        // counts, it ends in an ellipsis.
        if (const auto percent = work->percent(pass)) {
            return name(*drive) + QStringLiteral(": ") + words + QLatin1Char(' ') + QString::number(*percent) +
                   QLatin1Char('%');
        }
    }
    return name(*drive) + QStringLiteral(": ") + words + QStringLiteral("\u2026");
}

QString StatusPillTexts::workingHelp(const Inputs& in) {
    QStringList sentences;
    // The opening sentence appears only when both the working drive and its work counts are found.
    const Drive* working = findDrive(in.drives, in.workingDriveId);
    if (working) {
        if (const DriveWork* work = findWork(in.work, working->id)) {
            sentences << QStringLiteral("Working on ") + name(*working) + QStringLiteral(" now: ") +
                             QString::number(work->percent()) +
                             QStringLiteral("% of all its background work is done.");
        }
    }
    QStringList waiting;
    // Drives are listed in the vector's order; the working one, unmounted or paused drives, and
    // drives needing nothing from their disk are left out.
    for (const Drive& drive : in.drives) {
        if (working && drive.id == working->id) continue;
        if (!drive.isMounted || drive.paused) continue;
        const DriveWork* work = findWork(in.work, drive.id);
        if (work && work->needsDrive() > 0) waiting << name(drive);
    }
    if (!waiting.isEmpty()) sentences << QStringLiteral("Next in line: ") + waiting.join(QStringLiteral(", ")) + QLatin1Char('.');
    // This closing paragraph is always added, so the help is never empty.
    sentences << QStringLiteral(
        "File names are already searchable. Previews, document text and photo and video tags are built in the "
        "background, one drive at a time. A drive with a green check mark in the list is finished and can be "
        "ejected. You can also quit Pebblenook or eject at any time: finished work is kept, and anything "
        "unfinished picks up the next time Pebblenook runs with the drive connected.");
    return sentences.join(QLatin1Char(' '));
}

} // namespace pebblenook::app
