/*
 * Builds the drive page's header texts from a drive record, its counts (DriveStats) or a walk's
 * progress. Each function works only from its arguments and keeps no state. Counts that can grow
 * large are written with the locale's digit grouping. Percentages go through cappedPercent, so a
 * line never shows a percentage above 99 while work remains.
 */
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace pebblenook::app {

namespace {

// Uses the default QLocale, so separators follow it: 1234 reads "1,234" under an English locale.
QString grouped(std::int64_t count) { return QLocale().toString(qlonglong(count)); }

// Only a count of exactly 1 takes the singular: 0 gives "0 files".
QString plural(std::int64_t count, const char* one, const char* many) {
    return grouped(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

// Mounted state is tested first; within each state a folder drive is checked before a network one,
// and anything else is treated as a pluggable drive.
QString DrivePageTexts::statusText(const Drive& drive) {
    if (drive.isMounted) {
        if (drive.isFolder()) return QStringLiteral("On ") + QLatin1String(PlatformWords::thisComputer);
        return drive.isNetwork() ? QStringLiteral("Connected") : QStringLiteral("Plugged in");
    }
    if (drive.isFolder()) return QStringLiteral("Missing");
    return drive.isNetwork() ? QStringLiteral("Not Connected") : QStringLiteral("Not Plugged In");
}

int DrivePageTexts::cappedPercent(std::int64_t done, std::int64_t total) {
    // No total, or a negative one, counts as finished, which also keeps the division below from
    // dividing by zero.
    if (total < 1) return 100;
    // A negative done counts as 0, and the division truncates before the cap. Done 7 of 8 gives
    // 700 / 8 = 87, and 199 of 200 gives 99, never 100.
    return int(std::min<std::int64_t>(99, std::max<std::int64_t>(0, done) * 100 / total));
}

QString DrivePageTexts::countLine(const DriveStats& stats) {
    return QStringLiteral("On this drive: ") + plural(stats.files, "file", "files") + QString::fromUtf8(" · ") +
           plural(stats.folders, "folder", "folders");
}

QString DrivePageTexts::progressLine(const DriveStats& stats) {
    QString line = QStringLiteral("File names are searchable now.");
    // Once every file is ready, the line keeps only its first sentence.
    if (stats.ready < stats.files) {
        line += QStringLiteral(" Search inside files: %1% ready.").arg(cappedPercent(stats.ready, stats.files));
    }
    if (stats.pendingScenes > 0) {
        // A drive with no video entry counts as having zero videos, and cappedPercent then reports
        // 100.
        const auto found = stats.byKind.find(FileKind::video);
        const std::int64_t videos = found == stats.byKind.end() ? 0 : found->second;
        line += QStringLiteral(" Scene-by-scene video scan: %1% done.")
                    .arg(cappedPercent(videos - stats.pendingScenes, videos));
    }
    return line;
}

QString DrivePageTexts::progressHelp(const DriveStats& stats) {
    const std::pair<std::int64_t, const char*> items[] = {
        {stats.pending.thumb, " previews"},
        {stats.pending.text, " documents to read"},
        {stats.pending.ocr, " images to read text from"},
        {stats.pending.tags, " photos and videos to tag"},
        {stats.pending.vec, " to prepare for \u201cwhat's in it\u201d search"},
        {stats.pendingScenes, " videos to scan scene by scene"},
    };
    QStringList parts;
    // Items keep the fixed order above, and a zero count is left out of the list.
    for (const auto& [count, words] : items) {
        if (count >= 1) parts << grouped(count) + QString::fromUtf8(words);
    }
    return QStringLiteral("Still to do: ") + parts.join(QString::fromUtf8(" · ")) +
           QStringLiteral(". You can browse and search the whole time. Scanning videos scene by scene comes last and "
                          "takes the longest: it finds moments inside a clip, and everything else is already "
                          "searchable while it runs. It's safe to quit Pebblenook or eject the drive at any time: "
                          "finished work is kept, and the rest resumes the next time Pebblenook runs with the drive "
                          "connected.");
}

QString DrivePageTexts::cataloguingLine(const IndexProgress& progress) {
    // Only the scanned count is grouped; added and changed go through QString::number without
    // separators.
    return QString::fromUtf8("Cataloguing… ") + grouped(progress.scanned) + QStringLiteral(" scanned, ") +
           QString::number(progress.added) + QStringLiteral(" new, ") + QString::number(progress.changed) +
           QStringLiteral(" changed");
}

QString DrivePageTexts::unreadFoldersLine(std::int64_t folders, const std::vector<std::string>& names) {
    const QString count =
        grouped(folders) + (folders == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders")) +
        QStringLiteral(" could not be read");
    if (names.empty()) return count + QLatin1Char('.');
    QStringList shown;
    for (std::size_t i = 0; i < std::min(names.size(), unreadNamesShown); ++i) {
        shown << QLatin1Char('/') + QString::fromStdString(names[i]);
    }
    // The count is the walk's; the names are the folders the catalogue holds, which can be fewer.
    const std::int64_t more = std::max<std::int64_t>(folders, std::int64_t(names.size())) - std::int64_t(shown.size());
    QString list = shown.join(QStringLiteral(", "));
    if (more > 0) list += QStringLiteral(" and ") + grouped(more) + QStringLiteral(" more");
    return count + QStringLiteral(": ") + list + QLatin1Char('.');
}

const char* DrivePageTexts::kindWords(FileKind kind) {
    // Any kind not matched here, including other, falls through to the closing return.
    switch (kind) {
    case FileKind::image: return "photos and images";
    case FileKind::video: return "videos";
    case FileKind::audio: return "audio files";
    case FileKind::doc: return "documents";
    case FileKind::other: break;
    }
    return "other files";
}

} // namespace pebblenook::app
