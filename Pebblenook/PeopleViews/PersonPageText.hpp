#pragma once

#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

// The words of one person's page and its face review. {name} is always the person's
// name as stored; counts the user reads in sentences are grouped the current
// locale's way, counts on buttons are plain digits.
class PersonPageText {
public:
    PersonPageText() = delete;

    // Header.
    static inline const QString back = QStringLiteral("People");
    static QString backHelp();
    static inline const QString namePlaceholder = QStringLiteral("Name");
    static inline const QString more = QStringLiteral("More");
    static inline const QString moreHelp = QStringLiteral("Rename, join with another person, hide or forget");
    static inline const QString rename = QStringLiteral("Rename\u2026");
    static inline const QString samePersonAs = QStringLiteral("Same Person As");
    static QString hide(const QString& name);
    static QString forget(const QString& name);
    static QString forgetTitle(const QString& name);
    static inline const QString forgetButton = QStringLiteral("Forget");
    static inline const QString cancel = QStringLiteral("Cancel");
    static inline const QString forgetMessage =
        QStringLiteral("The name is removed and these faces go back to \u201CWho is this?\u201D. No file is touched.");
    // "Showing {drive} only. " when the page is limited to a drive, then how to search for the person.
    static QString searchHint(const QString& name, const std::optional<QString>& driveName);

    // Photos and clips.
    static QString theseAre(const QString& name);
    static QString fileCount(std::int64_t count, const QString& name);
    static QString noFiles(const QString& name, const std::optional<QString>& driveName);
    static QString copies(int places);
    static QString copiesHelp(int places);
    static QString notName(const QString& name);
    static inline const QString notNameHelp = QStringLiteral("Take this one out. Pebblenook remembers and learns from it.");
    // "{name} seen at {time}", the time empty for a photo.
    static QString seenAt(const QString& name, std::optional<double> t);

    // Review.
    static QString reviewTitle(const QString& name);
    static QString reviewExplanation(const QString& name);
    static QString allSameQuestion(int shown);
    static QString yesToAll(int shown);
    static QString noToAll(int shown);
    static QString yesToAllHelp(int shown, const QString& name);
    static QString noToAllHelp(int shown, const QString& name);
    // `waiting` is every suggestion loaded, of which the first `shown` are on screen.
    static QString reviewHint(std::int64_t waiting, int shown);
    static inline const QString yes = QStringLiteral("Yes");
    static inline const QString no = QStringLiteral("No");
    static QString yesHelp(const QString& name);
    static inline const QString noHelp = QStringLiteral("No, this is someone else");
    // The picture's file name, and where in a clip the face is.
    static QString faceHelp(const FaceEntry& face);

    // Undo row.
    static QString youSaid(bool yes, int count);
    static inline const QString undo = QStringLiteral("Undo");
    static inline const QString undoHelp = QStringLiteral("Take that back. The pictures come back to be asked about again.");

    // Refused faces.
    static QString refusedLabel(const QString& name, std::int64_t count);
    static QString refusedExplanation(const QString& name);
    static QString itIs(const QString& name);
};

} // namespace pebblenook::app
