/*
 * Builds the wording of the person page by joining fixed English pieces around the person's name,
 * a drive name and counts, and keeps no state apart from the one static sentence in reviewHint.
 * Counts inside sentences go through PeopleText::number, while the counts in the "All" buttons,
 * the "All" questions and help, the copies lines and youSaid use plain QString::number. Clip times
 * come from SceneWorker::timecode. Sentences that name a button build that name with notName or
 * itIs, so the sentence and the button always read alike.
 */
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

namespace pebblenook::app {

// The shortcut is spelled as PlatformWords::commandKey followed by a left bracket, inside
// parentheses after the action.
QString PersonPageText::backHelp() {
    return QStringLiteral("Back to everyone (") + QString::fromLatin1(PlatformWords::commandKey) + QStringLiteral("[)");
}

QString PersonPageText::hide(const QString& name) { return QStringLiteral("Hide ") + name; }

// Ends with an ellipsis, unlike forgetTitle, which ends with a question mark and which askToForget
// uses as both the box's title and its main text.
QString PersonPageText::forget(const QString& name) { return QStringLiteral("Forget ") + name + QStringLiteral("\u2026"); }

QString PersonPageText::forgetTitle(const QString& name) { return QStringLiteral("Forget ") + name + QStringLiteral("?"); }

// Only the typed search term is lowercased; the sentence keeps the stored case. For name "Ana" on
// drive "Photos": "Showing Photos only. To find Ana anywhere, type “ana” in the search box."
QString PersonPageText::searchHint(const QString& name, const std::optional<QString>& driveName) {
    const QString rest = QStringLiteral("To find ") + name + QStringLiteral(" anywhere, type \u201C") + name.toLower() +
                         QStringLiteral("\u201D in the search box.");
    return driveName ? QStringLiteral("Showing ") + *driveName + QStringLiteral(" only. ") + rest : rest;
}

QString PersonPageText::theseAre(const QString& name) { return QStringLiteral("These are ") + name; }

// The singular is used only when count is exactly 1, so 0 reads "0 photos and clips". The quoted
// button name comes from notName, matching the button under each file.
QString PersonPageText::fileCount(std::int64_t count, const QString& name) {
    return PeopleText::number(count) +
           (count == 1 ? QStringLiteral(" photo or clip") : QStringLiteral(" photos and clips")) +
           QStringLiteral(". See one that is someone else? Press \u201C") + notName(name) + QStringLiteral("\u201D under it.");
}

// With a drive the sentence gains " on {drive}" before " yet."; without one it covers every drive.
QString PersonPageText::noFiles(const QString& name, const std::optional<QString>& driveName) {
    return driveName ? QStringLiteral("No photos or clips of ") + name + QStringLiteral(" on ") + *driveName +
                           QStringLiteral(" yet.")
                     : QStringLiteral("No photos or clips of ") + name + QStringLiteral(" yet.");
}

// Plain digits here, not the locale grouping of PeopleText::number.
QString PersonPageText::copies(int places) {
    return QStringLiteral("The same picture is in ") + QString::number(places) + QStringLiteral(" places");
}

QString PersonPageText::copiesHelp(int places) {
    return QStringLiteral("Copies of this file are in ") + QString::number(places) +
           QStringLiteral(" folders or drives. They count as one picture.");
}

QString PersonPageText::notName(const QString& name) { return QStringLiteral("Not ") + name; }

// With no time the result still ends in " seen at " with its trailing space.
QString PersonPageText::seenAt(const QString& name, std::optional<double> t) {
    return name + QStringLiteral(" seen at ") + (t ? QString::fromStdString(SceneWorker::timecode(*t)) : QString());
}

QString PersonPageText::reviewTitle(const QString& name) { return QStringLiteral("Is this ") + name + QStringLiteral("?"); }

QString PersonPageText::reviewExplanation(const QString& name) {
    return QStringLiteral("Pebblenook is not sure about these. Press Yes if it is ") + name +
           QStringLiteral(". Press No if it is someone else. Every answer helps it find the rest.");
}

// Used with the same shown count as the Yes and No to All buttons.
QString PersonPageText::allSameQuestion(int shown) {
    return QStringLiteral("Are all ") + QString::number(shown) + QStringLiteral(" the same answer?");
}

QString PersonPageText::yesToAll(int shown) { return QStringLiteral("Yes to All ") + QString::number(shown); }

QString PersonPageText::noToAll(int shown) { return QStringLiteral("No to All ") + QString::number(shown); }

QString PersonPageText::yesToAllHelp(int shown, const QString& name) {
    return QStringLiteral("Yes, all ") + QString::number(shown) + QStringLiteral(" of these are ") + name +
           QStringLiteral(". You can undo it.");
}

QString PersonPageText::noToAllHelp(int shown, const QString& name) {
    return QStringLiteral("No, none of these ") + QString::number(shown) + QStringLiteral(" are ") + name +
           QStringLiteral(". You can undo it.");
}

// The static key sentence is built once, on the first call. When every loaded suggestion is on
// screen only that sentence is returned; otherwise the rest is counted first, e.g. waiting 25 and
// shown 10 give "15 more to check after these. " followed by the key sentence.
QString PersonPageText::reviewHint(std::int64_t waiting, int shown) {
    static const QString keys = QStringLiteral("You can also press Y or N on the keyboard for the first one.");
    if (waiting <= shown) return keys;
    return PeopleText::number(waiting - shown) + QStringLiteral(" more to check after these. ") + keys;
}

QString PersonPageText::yesHelp(const QString& name) { return QStringLiteral("Yes, this is ") + name; }

// " at {timecode}" is added only when the face has a time.
QString PersonPageText::faceHelp(const FaceEntry& face) {
    QString help = QString::fromStdString(face.fileName);
    if (face.t) help += QStringLiteral(" at ") + QString::fromStdString(SceneWorker::timecode(*face.t));
    return help;
}

// Only a count of exactly 1 is singular; 0 gives "pictures".
QString PersonPageText::youSaid(bool yes, int count) {
    return QStringLiteral("You said ") + (yes ? QStringLiteral("Yes") : QStringLiteral("No")) + QStringLiteral(" to ") +
           QString::number(count) + (count == 1 ? QStringLiteral(" picture.") : QStringLiteral(" pictures."));
}

// For name "Ana" and 3 faces: "Not Ana (3)".
QString PersonPageText::refusedLabel(const QString& name, std::int64_t count) {
    return notName(name) + QStringLiteral(" (") + PeopleText::number(count) + QStringLiteral(")");
}

// The quoted button name comes from itIs, the same text RefusedFaceCell puts on its button.
QString PersonPageText::refusedExplanation(const QString& name) {
    return QStringLiteral("You said these are not ") + name +
           QStringLiteral(". Pebblenook will not ask about them again. Pressed No by mistake? Press \u201C") + itIs(name) +
           QStringLiteral("\u201D under the face.");
}

QString PersonPageText::itIs(const QString& name) { return QStringLiteral("It is ") + name; }

} // namespace pebblenook::app
