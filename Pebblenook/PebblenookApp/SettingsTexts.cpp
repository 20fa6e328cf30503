/*
 * Builds the settings window's longer sentences by joining fixed wording with numbers formatted
 * elsewhere: download sizes through ByteCountText, percentages and counts through PeopleText, and
 * the platform's word for the computer through PlatformWords. Each function keeps no state and
 * returns a new string.
 */
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <QLocale>

#include <cmath>

namespace pebblenook::app {

QString SettingsTexts::speechDownloading(double fraction) {
    // The percent itself comes from PeopleText::downloadPercent; this only frames it with the
    // prefix, an ellipsis character and a trailing percent sign.
    return QStringLiteral("Downloading the speech model\u2026 ") + QString::number(PeopleText::downloadPercent(fraction)) +
           QStringLiteral("%");
}

// The size goes bare inside the sentence's own parentheses, whereas peopleCaption passes its size
// through ByteCountText::inParentheses with no brackets of its own.
QString SettingsTexts::speechCaption(std::int64_t downloadBytes) {
    return QStringLiteral("Whisper listens to each video and audio file once, on ") +
           QString::fromLatin1(PlatformWords::thisComputer) +
           QStringLiteral(", while its drive is plugged in. After that, anything said is searchable with the drive "
                          "unplugged, and results jump to the moment it was said. Turning this on downloads the "
                          "speech model once (") +
           ByteCountText::file(downloadBytes) + QStringLiteral("). Nothing is uploaded.");
}

QString SettingsTexts::peopleCaption(std::int64_t downloadBytes) {
    return QStringLiteral("Pebblenook finds the faces in your photos and video on every drive and groups the same "
                          "person together. Name someone once, then search their name and get every photo and clip "
                          "they are in, even when the drive is in a drawer.") +
           QStringLiteral(" Turning this on downloads two small models once") + ByteCountText::inParentheses(downloadBytes) +
           QStringLiteral(". Each drive has its own People switch on its page.");
}

// PlatformWords::computer is used without a determiner because the sentence already supplies
// "your".
QString SettingsTexts::peoplePrivacy() {
    return QStringLiteral("Find people runs only on your ") + QString::fromLatin1(PlatformWords::computer) +
           QStringLiteral(". Face data is never sent anywhere, not to Tallowmere Software and not to anyone else. It "
                          "is off until you turn it on, and Settings \u203a Find people \u203a Delete all face data "
                          "removes it.");
}

QString SettingsTexts::faceCounts(std::int64_t faces, std::int64_t people) {
    // Each noun follows its own count: 1 gives the singular and any other value, zero included,
    // the plural, so (0, 1) reads "0 faces, 1 named person".
    return PeopleText::number(faces) + QStringLiteral(" ") + (faces == 1 ? QStringLiteral("face") : QStringLiteral("faces")) +
           QStringLiteral(", ") + PeopleText::number(people) + QStringLiteral(" named ") +
           (people == 1 ? QStringLiteral("person") : QStringLiteral("people"));
}

QString SettingsTexts::deleteMessage() {
    return QStringLiteral("Every face Pebblenook found, every name and every yes or no answer is deleted from ") +
           QString::fromLatin1(PlatformWords::thisComputer) +
           QStringLiteral(", along with the two models, and Find people is switched off. Your photos and videos are "
                          "not touched.");
}

QString SettingsTexts::version(const QString& shortVersion) {
    // An empty short version shows "Version dev"; any other text is used as it stands.
    return QStringLiteral("Version ") + (shortVersion.isEmpty() ? QStringLiteral("dev") : shortVersion);
}

} // namespace pebblenook::app
