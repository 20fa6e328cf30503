#pragma once

#include "Pebblenook/PeopleViews/FirstFolder.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pebblenook::app {

// The People page's words: its fixed texts and the sentences built from where face
// finding stands. Numbers follow the current locale, with grouping separators.
class PeoplePageText {
public:
    PeoplePageText() = delete;

    using Progress = Catalog::FolderProgress;

    // What the status lines are made of.
    struct StatusFacts {
        bool facesOn = false;
        std::int64_t faceCount = 0;
        // The drive of the page's filter; none for every drive.
        const std::optional<Drive>& drive;
        const std::vector<Drive>& drives;
        const std::map<std::int64_t, DriveWork>& work;
        // Photos and videos, and photos alone, of drives with face work pending.
        const std::map<std::int64_t, Progress>& progress;
        const std::map<std::int64_t, Progress>& photoProgress;
    };

    // Whether face finding is on, the faces found, and a line per drive still looked through.
    static QStringList statusLines(const StatusFacts& facts);
    // Where face finding looks first and how far it has come there; none without a first folder.
    static std::optional<QString> firstWords(const std::optional<FirstFolder>& first, const std::vector<Drive>& drives);

    static QString title(const std::optional<Drive>& drive);
    static QString emptyDescription(const std::optional<Drive>& drive);
    // The toggle of the faces seen once: their number, with "+" once the read's cap is reached.
    static QString singlesToggle(std::size_t count, bool expanded, std::size_t cap);
    static QString turnOnCaption(std::int64_t downloadBytes);

    static inline const QString showPeopleFrom = QStringLiteral("Show people from:");
    static inline const QString showPeopleFromLabel = QStringLiteral("Show people from");
    static inline const QString allDrives = QStringLiteral("All drives");
    static inline const QString whoIsThis = QStringLiteral("Who is this?");
    static inline const QString groupsExplained = QStringLiteral(
        "Each circle is one person Pebblenook has seen in more than one picture. Click a face and type the name.");
    static inline const QString singlesHelp =
        QStringLiteral("Faces Pebblenook has found in one picture only. Click any face to say who it is.");
    static inline const QString singlesExplained = QStringLiteral(
        "Pebblenook has seen these faces in one picture only. See someone you know? Click the face and type the name.");
    static inline const QString noFacesYet = QStringLiteral("No faces yet");
    static inline const QString privacy = QStringLiteral(
        "Find people runs only on your computer. Face data is never sent anywhere, not to Tallowmere Software and not "
        "to anyone else. It is off until you turn it on, and Settings \u203a Find people \u203a Delete all face data "
        "removes it.");
    static inline const QString addAName = QStringLiteral("Add a name");
    static inline const QString faceCellHelp = QStringLiteral("Click to say who this is.");

    // The first-folder row.
    static inline const QString lookInFolderFirst = QStringLiteral("Look in a Folder First\u2026");
    static inline const QString lookInDifferentFolderFirst = QStringLiteral("Look in a Different Folder First\u2026");
    static inline const QString lookFirstHelp = QStringLiteral(
        "Pick the folder with your family photos or clips. Pebblenook looks there before the rest of the drive.");
    static inline const QString stopLookingFirst = QStringLiteral("Stop Looking There First");
    static inline const QString firstFolderHint = QStringLiteral(
        "A big drive can take days to look all the way through. Pick the folder with the people you want and they "
        "show up in minutes.");

    // The turn-on screen.
    static inline const QString findPeople = QStringLiteral("Find people");
    static inline const QString turnOnExplained = QStringLiteral(
        "Pebblenook finds the faces in your photos and video on every drive and groups the same person together. "
        "Name someone once, then search their name and get every photo and clip they are in, even when the drive is "
        "in a drawer.");
    static inline const QString turnOn = QStringLiteral("Turn On Find People");
    static inline const QString facesOff = QStringLiteral("Find people is off. The people already found are kept.");
};

} // namespace pebblenook::app
