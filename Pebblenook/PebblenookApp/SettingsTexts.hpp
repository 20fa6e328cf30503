/*
 * Holds the settings window's fixed labels as static inline constants grouped by section, and
 * declares the functions that build sentences from sizes, counts and versions. The class cannot be
 * constructed, so callers reach everything through the class name. modelMissing is defined here
 * because it only joins the file names with ", " and fills a two-placeholder template.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

// The settings window's words, and the sentences it builds from sizes and counts.
// Numbers follow QLocale's default.
class SettingsTexts {
public:
    // Deleted so the class serves only as a home for its static members.
    SettingsTexts() = delete;

    // Indexing
    static inline const QString indexing = QStringLiteral("Indexing");
    static inline const QString pauseOnBattery = QStringLiteral("Pause enrichment while on battery");
    static inline const QString pauseBelow = QStringLiteral("Pause when battery is below");
    static inline const QString never = QStringLiteral("Never");
    static inline const QString quietHours = QStringLiteral("Quiet hours");
    static inline const QString from = QStringLiteral("From");
    static inline const QString to = QStringLiteral("To");
    // Says that the battery and quiet-hours settings throttle only the enrichment work, never the
    // name-and-folder pass.
    static inline const QString indexingNote =
        QStringLiteral("The fast lane (names and folders) always runs when a drive is plugged in. These settings only "
                       "throttle thumbnails, text, OCR, tags and embeddings.");

    // Speech
    static inline const QString speech = QStringLiteral("Speech in video and audio");
    static inline const QString transcribe = QStringLiteral("Transcribe what's said");
    static inline const QString removeSpeechModel = QStringLiteral("Remove speech model");
    // "Downloading the speech model… 42%": the fraction cut to a whole percent.
    static QString speechDownloading(double fraction);
    // Takes the speech model's download size in bytes, formatted into the sentence by
    // ByteCountText::file.
    static QString speechCaption(std::int64_t downloadBytes);

    // Find people
    static inline const QString people = QStringLiteral("Find people");
    static inline const QString findPeople = QStringLiteral("Find people in photos and video");
    // Takes the download size, in bytes, given for the two face models.
    static QString peopleCaption(std::int64_t downloadBytes);
    static QString peoplePrivacy();
    // The button label ends in an ellipsis; deleteTitle, deleteMessage and deleteConfirm are the
    // words of the question it leads to, whose confirming button drops the ellipsis.
    static inline const QString deleteAll = QStringLiteral("Delete All Face Data\u2026");
    // "1,204 faces, 3 named people".
    static QString faceCounts(std::int64_t faces, std::int64_t people);
    static inline const QString deleteTitle = QStringLiteral("Delete all face data?");
    static QString deleteMessage();
    static inline const QString deleteConfirm = QStringLiteral("Delete All Face Data");

    // Storage
    static inline const QString storage = QStringLiteral("Storage");
    static inline const QString catalog = QStringLiteral("Catalog");
    static inline const QString thumbnailCache = QStringLiteral("Thumbnail cache");
    static inline const QString clearThumbnails = QStringLiteral("Clear thumbnails, keep index");
    // A prefix ending in ": ", so a reason can be appended straight after it.
    static inline const QString clearFailed = QStringLiteral("Couldn't clear thumbnails: ");
    static inline const QString storageNote =
        QStringLiteral("The catalog is a single SQLite file. Back it up, move it, or delete it \u2014 it's yours.");

    // General
    static inline const QString general = QStringLiteral("General");
    static inline const QString launchAtLogin = QStringLiteral("Launch at login");
    static inline const QString quickSearchShortcut = QStringLiteral("Quick Search shortcut");
    static inline const QString quickLook = QStringLiteral("Quick Look");
    static inline const QString quickLookHint = QStringLiteral("Space on any result");

    // Updates
    static inline const QString updates = QStringLiteral("Updates");
    static inline const QString checkAutomatically = QStringLiteral("Check for updates automatically");
    static inline const QString checkNow = QStringLiteral("Check Now");
    // Matches the case where ShellActions::updateFeed reports false.
    static inline const QString noUpdateFeed =
        QStringLiteral("This build names no release feed, so it never checks for updates.");
    // "Version 1.4", or "Version dev" without a version.
    static QString version(const QString& shortVersion);

    // Models: one line a kind, what it is and whether it was found.
    static inline const QString models = QStringLiteral("Models");
    static inline const QString imageTagsModel = QStringLiteral("Image tags");
    static inline const QString imageTextModel = QStringLiteral("Search by what is pictured");
    static inline const QString sentenceModel = QStringLiteral("Search by meaning");
    // Each model line reads "<kind>: <state>", with this, modelUnusable or modelMissing as the
    // state, as chosen in SettingsView::makeModels.
    static inline const QString modelFound = QStringLiteral("found");
    // "not installed: image_tags.onnx, image_tags_labels.txt in <folder>"
    static QString modelMissing(const QStringList& files, const QString& folder) {
        // %1 gets the files joined by ", " and %2 the folder, filled in one arg call so a % inside
        // a file name is not taken for a placeholder: files {a.onnx, b.txt} and folder /m give
        // "not installed: a.onnx, b.txt in /m".
        return QStringLiteral("not installed: %1 in %2").arg(files.join(QStringLiteral(", ")), folder);
    }
    static inline const QString modelUnusable =
        QStringLiteral("found but not usable; the diagnostics log says why");

    // Visual search
    static inline const QString visualSearch = QStringLiteral("Visual search");
    // Shown only when CLIPModel::isAvailable finds the models; otherwise SettingsView adds no
    // visual-search section.
    static inline const QString visualSearchInstalled =
        QStringLiteral("MobileCLIP is installed \u2014 photos and video are searchable by what they look like.");
};

} // namespace pebblenook::app
