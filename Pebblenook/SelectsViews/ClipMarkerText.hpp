#pragma once

#include "Pebblenook/AppModel/ClipScans.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Media/ClipMedia.hpp"

#include <QString>

#include <optional>

namespace pebblenook::app {

// The words and readouts of the clip marker window and its menu entry.
class ClipMarkerText {
public:
    ClipMarkerText() = delete;

    static inline const QString windowTitle = QStringLiteral("Mark In and Out");
    static inline const QString markIn = QStringLiteral("In");
    static inline const QString markInHelp = QStringLiteral("Mark In (I)");
    static inline const QString markOut = QStringLiteral("Out");
    static inline const QString markOutHelp = QStringLiteral("Mark Out (O)");
    static inline const QString unset = QStringLiteral("--:--:--");
    static inline const QString playheadHelp = QStringLiteral("Playhead");
    static inline const QString notePlaceholder = QStringLiteral("Note (optional)");
    static inline const QString add = QStringLiteral("Add to Selects");
    static QString addHelp();
    static QString help();
    static inline const QString added = QStringLiteral("Added to Selects");
    static inline const QString addFailed = QStringLiteral("Couldn't add the select: ");
    // No decoder for the clip here.
    static QString cannotPlay();
    // Neither the clip's facts nor its picture or sound could be read.
    static inline const QString cannotRead = QStringLiteral("This file couldn't be read.");
    static inline const QString cannotReadReason =
        QStringLiteral("It may be damaged or only partly copied, or it was moved or deleted since the drive was read.");
    static QString selectsButton(std::size_t count);
    // "· 0:04": the length of a range in order.
    static QString length(double seconds);

    // The player area while the clip's drive is away; the symbol is an icon theme name.
    static QString offlineSymbol(const Drive& drive);
    static QString offlineTitle(const Drive& drive);
    static QString offlineDescription(const Drive& drive);
    // The list's place while it is empty: what is still to come, or what the scans
    // found, for a video or an audio clip.
    static QString noMoments(bool speechOn, bool video, const ClipScans& scans);

    // The menu entry, with what to do first when the drive is away.
    static QString menuEntry(const Drive& drive);

    // A time as the readouts show it: the clip's own timecode once its facts are
    // known (frames counted from its start timecode), else minutes and seconds. A
    // frame duration that is zero or not finite counts as unknown facts.
    static QString timecode(double seconds, const std::optional<ClipMedia>& media);
};

} // namespace pebblenook::app
