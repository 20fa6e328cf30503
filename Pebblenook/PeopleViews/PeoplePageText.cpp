/*
 * Builds the People page's sentences from where face finding stands, plus its title, empty-state,
 * toggle and download captions. statusLines walks the drives, narrowed to the filter drive when
 * one is set. It asks mountedLine for each mounted drive's progress line. Each unplugged drive
 * gets its own saved-previews line, and those with faces from previews are named together in one
 * closing sentence by PeopleText::fromPreviews. firstWords reports the first folder on its own,
 * and every number goes through PeopleText::number so all share one locale format.
 */
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

QString n(std::int64_t value) { return PeopleText::number(value); }

QString nameOf(const Drive& drive) { return QString::fromStdString(drive.name); }

// Returns a pointer into drives, good only while that vector is unchanged; nullptr when no drive
// has the id.
const Drive* findDrive(const std::vector<Drive>& drives, std::int64_t id) {
    const auto it = std::find_if(drives.begin(), drives.end(), [id](const Drive& d) { return d.id == id; });
    return it == drives.end() ? nullptr : &*it;
}

// The line of a mounted drive that face finding is going through; none when it has nothing left.
std::optional<QString> mountedLine(const Drive& drive, std::int64_t pending, const PeoplePageText::StatusFacts& facts) {
    // pending is the drive's face-work count, so zero or less means no line at all for the drive.
    if (pending <= 0) return std::nullopt;
    const QString name = nameOf(drive);
    const auto overall = facts.progress.find(drive.id);
    // With no overall entry, or a total of zero, there is nothing to split into photos and videos,
    // so only the pending count is given.
    if (overall == facts.progress.end() || overall->second.total <= 0) {
        return QStringLiteral("Still looking through ") + name + QStringLiteral(": ") + n(pending) +
               QStringLiteral(" photos and clips to go.");
    }
    const auto photoEntry = facts.photoProgress.find(drive.id);
    const PeoplePageText::Progress photos =
        photoEntry == facts.photoProgress.end() ? PeoplePageText::Progress{} : photoEntry->second;
    // Video figures are the overall figures minus the photo figures: overall 40 of 100 with photos
    // 30 of 60 gives videos 10 of 40. A missing photo entry counts as 0 of 0, so then all the work
    // is videos.
    const std::int64_t videosDone = overall->second.done - photos.done;
    const std::int64_t videosTotal = overall->second.total - photos.total;
    QString line = QStringLiteral("Looking through ") + name + QStringLiteral(". ");
    // While photos remain, the line gives photo counts and the videos still waiting: photos 30 of
    // 60 with videos 10 of 40 reads "Photos first: 30 of 60 done. Then 30 videos."
    if (photos.done < photos.total) {
        line += QStringLiteral("Photos first: ") + n(photos.done) + QStringLiteral(" of ") + n(photos.total) +
                QStringLiteral(" done.");
        if (videosDone < videosTotal) {
            line += QStringLiteral(" Then ") + n(videosTotal - videosDone) + QStringLiteral(" videos.");
        }
        return line + QStringLiteral(" More people will show up as it goes.");
    }
    // "Photos are done" is said only when there were photos; with none the line goes straight to
    // videos.
    if (photos.total >= 1) line += QStringLiteral("Photos are done. ");
    return line + QStringLiteral("Videos: ") + n(videosDone) + QStringLiteral(" of ") + n(videosTotal) +
           QStringLiteral(" done. Videos take much longer than photos.");
}

} // namespace

QStringList PeoplePageText::statusLines(const StatusFacts& facts) {
    QStringList lines;
    // The off note comes first, but the face count is still reported because the people already
    // found are kept.
    if (!facts.facesOn) lines << facesOff;

    QString found = n(facts.faceCount) + (facts.faceCount == 1 ? QStringLiteral(" face") : QStringLiteral(" faces")) +
                    QStringLiteral(" found so far");
    if (facts.drive) found += QStringLiteral(" on ") + nameOf(*facts.drive);
    lines << found + QStringLiteral(".");

    // With face finding off, no per-drive progress lines follow the count.
    if (!facts.facesOn) return lines;
    QStringList fromPreviews;
    for (const Drive& drive : facts.drives) {
        if (facts.drive && facts.drive->id != drive.id) continue;
        const auto work = facts.work.find(drive.id);
        const std::int64_t pending = work == facts.work.end() ? 0 : work->second.faces;
        // A mounted drive never joins the from-previews list; the continue skips that step.
        if (drive.isMounted) {
            if (auto line = mountedLine(drive, pending, facts)) lines << *line;
            continue;
        }
        if (pending > 0) {
            lines << QStringLiteral("Looking at the saved previews of ") + nameOf(drive) + QStringLiteral(": ") +
                         n(pending) + QStringLiteral(" photos and clips to go.");
        }
        // An unplugged drive is named whenever it has faces from previews, even with no work
        // pending.
        if (work != facts.work.end() && work->second.facesFromPreview > 0) fromPreviews << nameOf(drive);
    }
    if (auto previews = PeopleText::fromPreviews(fromPreviews)) lines << *previews;
    return lines;
}

std::optional<QString> PeoplePageText::firstWords(const std::optional<FirstFolder>& first,
                                                  const std::vector<Drive>& drives) {
    if (!first) return std::nullopt;
    const Drive* drive = findDrive(drives, first->driveId);
    QString place;
    if (!first->folder.empty()) {
        // Keeps the text after the last '/'. With no slash, rfind gives npos and npos + 1 wraps to
        // 0, so the whole folder string is kept.
        place = QString::fromStdString(first->folder.substr(first->folder.rfind('/') + 1));
    } else {
        // An empty folder means the whole drive, named by the drive or by "that drive" when the id
        // is not in drives.
        place = drive ? nameOf(*drive) : QStringLiteral("that drive");
    }
    const QString quoted = QStringLiteral("\u201c") + place + QStringLiteral("\u201d");
    if (first->total <= 0) {
        return QStringLiteral("Looking in ") + quoted +
               QStringLiteral(" first, but Pebblenook has no photos or clips listed there.");
    }
    const QString counts = n(first->done) + QStringLiteral(" of ") + n(first->total);
    // A drive missing from drives falls through to the plain wording, as a mounted one does.
    if (drive && !drive->isMounted) {
        return QStringLiteral("Looking at the saved previews in ") + quoted + QStringLiteral(" first (") +
               nameOf(*drive) + QStringLiteral(" isn't plugged in): ") + counts +
               QStringLiteral(" photos and clips done.");
    }
    return QStringLiteral("Looking in ") + quoted + QStringLiteral(" first: ") + counts +
           QStringLiteral(" photos and clips done. Faces show up here as they are found.");
}

QString PeoplePageText::title(const std::optional<Drive>& drive) {
    return drive ? QStringLiteral("People on ") + nameOf(*drive) : QStringLiteral("People on all drives");
}

QString PeoplePageText::emptyDescription(const std::optional<Drive>& drive) {
    if (!drive) {
        return QStringLiteral("Plug in a drive with photos or video. Pebblenook looks through them in the "
                              "background, after the previews are made.");
    }
    return QStringLiteral("No faces found on ") + nameOf(*drive) +
           QStringLiteral(" yet. Choose All drives above to see everyone.");
}

QString PeoplePageText::singlesToggle(std::size_t count, bool expanded, std::size_t cap) {
    if (expanded) return QStringLiteral("Hide faces seen only once");
    // "+" marks a count that reached the cap: count 200 with cap 200 gives "(200+)".
    return QStringLiteral("Show faces seen only once (") + n(std::int64_t(count)) +
           (count >= cap ? QStringLiteral("+") : QString()) + QStringLiteral(")");
}

QString PeoplePageText::turnOnCaption(std::int64_t downloadBytes) {
    // The model size text comes from ByteCountText::inParentheses and sits directly before the
    // full stop.
    return QStringLiteral("Downloads two small models once") + ByteCountText::inParentheses(downloadBytes) +
           QStringLiteral(".");
}

} // namespace pebblenook::app
