#pragma once

#include "PebblenookCore/Catalog/BackupCoverage.hpp"
#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveChanges.hpp"
#include "PebblenookCore/Catalog/DriveHealth.hpp"
#include "PebblenookCore/Catalog/DriveStats.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"
#include "PebblenookCore/Catalog/DuplicateSet.hpp"
#include "PebblenookCore/Catalog/DuplicateSummary.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Catalog/FirstWalkHold.hpp"
#include "PebblenookCore/Catalog/HashJob.hpp"
#include "PebblenookCore/Catalog/Job.hpp"
#include "PebblenookCore/Catalog/PendingOpen.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Drives/DiskInfo.hpp"
#include "PebblenookCore/Drives/DriveMatch.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeReading.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"
#include "PebblenookCore/Faces/FaceGroup.hpp"
#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/FoundFace.hpp"
#include "PebblenookCore/Faces/NamedPerson.hpp"
#include "PebblenookCore/Media/MediaFacets.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/SceneResult.hpp"
#include "PebblenookCore/Media/SceneRow.hpp"
#include "PebblenookCore/Media/SpeechRow.hpp"
#include "PebblenookCore/Media/Transcript.hpp"
#include "PebblenookCore/Faces/Person.hpp"
#include "PebblenookCore/Media/Select.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The single catalogue of the process: the database under the catalogue root,
// migrated when opened, and the bookkeeping of drives being read. Every
// operation may be called from any thread; database and file-system errors
// reach the caller unchanged.
class Catalog {
public:
    // Creates the root and its thumbs folder, opens the database and migrates it, then
    // settles the pictures processes that ended left staged (LeftoverPictures). What a
    // first walk that never ended left to build is not built here (see firstWalkHold).
    explicit Catalog(CatalogPaths paths);
    // Waits for the catch-up of an unfinished walk's indexes to end its step.
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    DatabasePool& pool() noexcept { return *pool_; }
    const CatalogPaths& paths() const noexcept { return paths_; }
    FaceIndex& faceIndex() noexcept { return faceIndex_; }
    // What a drive's first walk holds back, and its catch-up after a walk that never ended.
    FirstWalkHold& firstWalkHold() noexcept { return *firstWalkHold_; }

    // --- Settings
    std::optional<std::string> setting(std::string_view key);
    void setSetting(std::string_view key, std::string_view value);

    // --- Preview cache
    // Bytes of preview files of one drive, or of all drives; 0 when unreadable.
    std::int64_t thumbnailCacheSize(std::optional<std::int64_t> driveId) const;
    // Marks the previews of one drive (or all) to be made again, then deletes them and
    // their video frames; scene pictures stay with their scenes. A failed write throws
    // before anything is deleted, so no row ever says a preview is made that is not there.
    void clearThumbnailCache(std::optional<std::int64_t> driveId);
    // Held by a clear throughout, and by a pass from the write that records previews
    // until they are in place: a clear falls wholly before or after, never between.
    [[nodiscard]] std::unique_lock<std::mutex> holdPreviews() { return std::unique_lock(previewLock_); }
    // The clears of previews so far; none while one runs. A pass that reads previews takes
    // it before its job query: while it is still the same, a preview found missing was
    // missing, not just removed by a clear that had not yet asked for it again.
    std::optional<std::uint64_t> previewClears() const noexcept;

    // --- Drives being read by the fast lane
    void beginScan(std::int64_t driveId);
    void endScan(std::int64_t driveId);
    // The drives being read now.
    std::set<std::int64_t> scanningDriveIds() const;
    // "AND <column> NOT IN (ids)" for the drives being read, or '' when none is.
    std::string notScanningSQL(std::string_view column) const;

    // The drive the background passes are working on.
    std::optional<std::int64_t> workingDriveId() const;
    void setWorkingDriveId(std::optional<std::int64_t> driveId);

    // --- Drives and files (CatalogQueries.cpp)
    using DriveStats = pebblenook::DriveStats;

    // Every drive, by name without regard to letter case.
    std::vector<Drive> drives() const;
    std::optional<Drive> drive(std::int64_t id) const;
    std::optional<FileRecord> file(std::int64_t id) const;
    // The entries directly inside `folder` (relative to the drive root, '' for the
    // root): folders first, then by name without regard to ASCII letter case.
    std::vector<FileRecord> children(std::int64_t driveId, std::string_view folder) const;
    // At most `limit` of those entries: the first ones, or those that follow `after` (an
    // entry of the folder), so a large folder can be read a page at a time.
    std::vector<FileRecord> children(std::int64_t driveId, std::string_view folder, const FileRecord* after,
                                     std::size_t limit) const;
    // The folder rows of `children`, in the same order.
    std::vector<FileRecord> folders(std::int64_t driveId, std::string_view folder) const;
    DriveStats stats(std::int64_t driveId) const;
    // Changes exactly the values given, all or none; an unknown id changes nothing.
    void updateDrive(std::int64_t id, const DriveChanges& changes);
    // Deletes the drive with everything catalogued for it, then its preview folder.
    void removeDrive(std::int64_t id);

    // Files to open (or reveal) when their drive is next mounted.
    void queueOpen(std::int64_t fileId, bool reveal);
    void clearPendingOpen(std::int64_t fileId);
    // The pending opens of one drive's files, or of every drive's.
    std::vector<PendingOpen> pendingOpens(std::optional<std::int64_t> driveId) const;

    // --- Disk facts and mount history (CatalogMounts.cpp)
    // Reads the disk facts of the volume's path (a folder drive's folder) before any
    // transaction opens, then stores them on the drive and appends a "mount" event
    // with the volume's sizes; the drive's files that failed to read wait for the
    // hash pass again. Never throws: a failed write stores nothing.
    void recordMount(std::int64_t driveId, const VolumeInfo& volume) noexcept;
    // The same with facts read beforehand; none leaves the stored facts as they are,
    // while facts missing from a reading are cleared.
    void recordMount(std::int64_t driveId, const std::optional<DiskInfo>& facts, std::int64_t totalBytes,
                     std::int64_t availableBytes) noexcept;

    // --- Facts search reads of media and people (CatalogSearchFacts.cpp)
    struct CameraNames {
        std::vector<std::string> makes;
        std::vector<std::string> models;
    };
    // The distinct camera makes and models of the media facts, in database order.
    CameraNames cameraNames() const;
    // Every person with a name who is not hidden.
    std::vector<NamedPerson> namedPeople() const;

    // --- Media facts (CatalogMedia.cpp)
    // The only writer of media_info: replaces the file's row and records the meta
    // pass, 1 with facts, 2 without (none or an empty record), in one transaction;
    // false, with nothing written, when the file's row is no longer `file` (isCurrent).
    bool storeMedia(const std::optional<MediaInfo>& info, const FileRecord& file);
    std::optional<MediaInfo> mediaInfo(std::int64_t fileId) const;
    // Counts of cameras (the 60 commonest), video resolutions, frame-rate buckets and
    // codec families, from one snapshot.
    MediaFacets mediaFacets() const;

    // --- The selects list (CatalogSelects.cpp)
    // Appends a select after the highest position, in and out in order; returns its id.
    std::int64_t addSelect(std::int64_t fileId, double tIn, double tOut, std::string_view note, const ClipMedia& media);
    // In list order; a row whose clip facts cannot be decoded is left out.
    std::vector<Select> selects() const;
    void removeSelect(std::int64_t id);
    void clearSelects();
    void setSelectNote(std::int64_t id, std::string_view note);
    // Numbers the given selects 1, 2, 3 ... in that order, all or none.
    void orderSelects(std::span<const std::int64_t> ids);

    // --- Camera lines and moments of search results (CatalogMediaLines.cpp, CatalogMoments.cpp)
    // Ids per statement of mediaLines, well under SQLite's parameter limit.
    static constexpr std::size_t mediaLinesChunk = 500;
    // The camera and format line of each photo and video among `files` that has
    // facts and a non-empty line, by file id. Kind and pixel size come from the records.
    std::map<std::int64_t, std::string> mediaLines(std::span<const FileRecord> files) const;

    struct SpeechMatch {
        double t = 0;       // start of the transcript line, seconds
        std::string line;   // as stored
        int hits = 0;       // words of the query in the line, at least 1
    };
    // The earliest transcript line holding the most of `words` (lower case), none when no line holds any.
    std::optional<SpeechMatch> speechMatch(std::int64_t fileId, std::span<const std::string> words) const;

    // --- Speech transcripts (CatalogSpeech.cpp)
    // Characters of transcript that go into a file's full-text content.
    static constexpr std::size_t transcriptContentLimit = 400000;
    void setSpeechEnabled(bool enabled);
    // The setting is on and the speech model is installed.
    bool speechReady();
    // The file's transcript lines in time order.
    std::vector<SpeechRow> speech(std::int64_t fileId) const;
    // Replaces the file's transcript, rebuilds its full-text content and records the
    // speech pass (1 with lines, 2 without), all in one write; false, with nothing
    // written, when the file's row is no longer `file` (isCurrent).
    bool storeSpeech(const FileRecord& file, const Transcript& transcript);
    // Inside a write: the file's full-text content becomes its document text and its
    // transcript (the first transcriptContentLimit characters), joined by a newline.
    static void refreshAVContent(Connection& db, std::int64_t fileId);

    struct SceneMatch {
        double t = 0;
        // The matching tag, or a quoted line of on-screen text.
        std::string label;
    };
    // The first scene, in time order, whose tags or on-screen text hold one of `words` (lower case).
    std::optional<SceneMatch> sceneMatch(std::int64_t fileId, std::span<const std::string> words) const;

    // --- Scenes of videos (CatalogScenes.cpp)
    // Scene tags kept: seen in this many frames, or once at this confidence; at most sceneTagLimit.
    static constexpr int sceneTagFrames = 2;
    static constexpr float sceneTagConfidence = 0.6f;
    static constexpr std::size_t sceneTagLimit = 40;
    // Characters of on-screen text kept per video.
    static constexpr std::size_t sceneTextLimit = 16384;
    static constexpr double sceneImageQuality = 0.6;
    // Replaces everything the scene pass keeps of the file: its scene rows, scene and
    // camera tags, full-text tags, its on-screen text when there is any, and records the
    // pass (1 with something stored, 2 without) with pass_vec back to 0; then its scene
    // pictures: `pictures` (the scene pass stages them, see SceneWorker::stagePictures)
    // are put in place and the pictures of the scenes replaced are removed. One
    // transaction; false, with nothing stored, when the file's row is no longer `file`
    // (isCurrent). A store that does not land places and removes no picture; a picture
    // that cannot be put in place is left out.
    bool storeScenes(const FileRecord& file, const SceneResult& result, StagedPictures pictures);
    // The file's scenes in time order.
    std::vector<SceneRow> scenes(std::int64_t fileId) const;

    struct PersonMoment {
        // The earliest time any of the people is seen in a clip; none in a photo.
        std::optional<double> t;
        // Their names joined by " and ".
        std::string names;
    };
    // Which of the people were confirmed or matched in the file, none when no one was.
    std::optional<PersonMoment> personMoment(std::int64_t fileId, const std::set<std::int64_t>& personIds) const;

    // --- Placing new faces (CatalogFacePlacing.cpp)
    // Neighbours go to the group lookup in statements of at most this many ids.
    static constexpr std::size_t neighbourChunk = 500;
    // Places a face just inserted (unnamed, no group) with its 512-value vector: with
    // the person it matches best (automatically or as a suggestion), else in the
    // best group of unnamed look-alikes, else in a group of its own. One write
    // transaction, holding the face index lock throughout.
    void place(std::int64_t faceId, std::span<const float> vector);

    // --- Storing the faces read from a file (CatalogFaceStore.cpp)
    // A face stored earlier, as a new reading of its file is paired with it.
    struct StoredFace {
        std::int64_t id = 0;
        FaceRect box;
        // Empty when the stored blob is not a 512-value vector.
        std::vector<float> vector;
    };
    // A photo face continues a stored one that its box overlaps at least this much (IoU).
    static constexpr float boxPairing = 0.3f;
    // A video face continues a stored one at least this similar.
    static constexpr float vectorPairing = 0.45f;
    static constexpr double faceCropQuality = 0.8;
    // Counts the deletions of all face data and the re-readings of unanswered faces, after
    // which a reading begun before is void; a reader of faces takes it before it reads.
    std::uint64_t faceDataGeneration() const noexcept { return faceDataGeneration_.load(); }
    // Records the faces read from one file and places the new ones. A reading of the
    // file itself after one from stored previews (pass_faces 3) keeps the faces it
    // finds again and those the user answered; any other reading replaces them all.
    // Sets pass_faces: 3 from previews, else 1 with faces and 2 without. The crops are
    // staged and put in place once the rows commit (at the next start when the process
    // ends in between). A file
    // whose row is no longer `file` (isCurrent) stores nothing. With `generation`, the count taken before the
    // reading began, a reading that all face data was deleted after stores nothing
    // and leaves the file as it is.
    void storeFaces(const FileRecord& file, std::span<const FoundFace> found, bool fromPreview,
                    std::optional<std::uint64_t> generation = std::nullopt);
    // Which stored face each new face continues: new position to stored id, best pairs first.
    static std::map<std::size_t, std::int64_t> matchFaces(std::span<const StoredFace> old,
                                                          std::span<const FoundFace> found);
    // Places up to `limit` faces that have neither a person nor a group (a placing
    // that failed part-way leaves them so), oldest first; returns how many.
    int placeUnplacedFaces(int limit);

    // --- Find people switches and the folder to look in first (CatalogFacesSwitches.cpp)
    struct FacesFirst {
        std::int64_t driveId = 0;
        // Relative to the drive root, no leading or trailing '/'; empty: the whole drive.
        std::string folder;
        bool operator==(const FacesFirst&) const = default;
    };
    struct FolderProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const FolderProgress&) const = default;
    };
    void setFacesEnabled(bool enabled);
    void setFacesEnabled(bool enabled, std::int64_t driveId);
    // The switch is on and the face models are installed.
    bool facesReady();
    // Never throws: an unreadable or malformed setting gives none.
    std::optional<FacesFirst> facesFirst();
    // Takes the catalogue's own spelling of the folder when it holds one (letter case,
    // composed or decomposed accents) and switches the drive on.
    void setFacesFirst(std::int64_t driveId, std::string_view folder);
    void clearFacesFirst();
    // The folder's images and videos whose faces are read; (0, 0) when unreadable.
    FolderProgress facesFirstProgress();
    // A condition on files `f` holding exactly the files inside the folder, the folder's
    // own row left out. The folder is quoted as an SQL literal.
    static std::string facesFirstSQL(const FacesFirst& first);
    // A video's scene times in seconds, ascending.
    std::vector<double> sceneTimes(std::int64_t fileId) const;

    // --- People queries (CatalogPeople.cpp); a drive id limits them to that drive.
    // Copies of one picture on several drives (same name and size) count once.
    std::vector<Person> people(bool includeHidden, std::optional<std::int64_t> driveId) const;
    // Groups of unnamed faces with `minimum` to `maximum` distinct pictures, largest first.
    std::vector<FaceGroup> faceGroups(int minimum, std::optional<int> maximum, std::optional<std::int64_t> driveId,
                                      int limit) const;
    // Folds entries of the same picture, moment and place into the first of them.
    static std::vector<FaceEntry> collapseCopies(std::vector<FaceEntry> entries);
    // A person's faces (confirmed or automatic), best first, or the suggestions, best score first.
    std::vector<FaceEntry> personFaces(std::int64_t personId, bool confirmed, std::optional<std::int64_t> driveId,
                                       int limit) const;
    // Faces refused for a person, newest first.
    std::vector<FaceEntry> rejectedFaces(std::int64_t personId, int limit) const;
    // The faces of a group of unnamed look-alikes, best first.
    std::vector<FaceEntry> groupFaces(std::int64_t group, int limit) const;

    struct PersonFile {
        FileRecord file;
        // The person's first appearance in a clip; none for photos.
        std::optional<double> t;
        // How many catalogued copies of the picture show the person.
        int copies = 1;
    };
    // The pictures showing a person, newest first.
    std::vector<PersonFile> personFiles(std::int64_t personId, std::optional<std::int64_t> driveId, int limit) const;

    struct FaceCounts {
        std::int64_t faces = 0;
        std::int64_t people = 0;         // named and visible
        std::int64_t unnamedGroups = 0;  // of two faces or more
    };
    FaceCounts faceCounts() const;

    struct FacesProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        std::int64_t faces = 0;
    };
    // A drive's photos read for faces (`faces` stays 0). Read from a stored preview
    // counts as done only while the drive is unplugged.
    FacesProgress facesPhotoProgress(std::int64_t driveId) const;
    // Photos and videos of drives with faces on, and the faces found.
    FacesProgress facesProgress(std::optional<std::int64_t> driveId) const;

    // --- Regrouping, re-reading and person sorting (CatalogRegroup.cpp, CatalogPersonSort.cpp)
    // "2" once the one-time re-reading, or regrouping, is done.
    static constexpr std::string_view facesReaderKey = "faces_reader";
    static constexpr std::string_view facesGroupingKey = "faces_grouping";
    // The confirmed faces a person sort compares at most, the best by quality.
    static constexpr int sortConfirmedLimit = 600;
    // Whether the one-time re-reading or regrouping is still due; a failed read counts as due.
    bool facesNeedRelook();
    bool facesNeedRegrouping();
    // Sends photos and videos without any confirmed or rejected face back to the faces
    // pass and marks the re-reading done, in one write; returns the files sent back.
    // Readings of faces under way keep nothing (see faceDataGeneration()).
    int relookUnansweredFaces();
    // Rebuilds the groups of all unnamed faces from scratch, off the database, then
    // writes them and marks the regrouping done in one write. Returns the groups of
    // two faces or more; 0, with nothing written, when `stop` was requested first.
    int regroupUnnamedFaces(std::stop_token stop = {});
    // The two halves of regroupUnnamedFaces(), between which faces go on being placed.
    struct FaceRegroupPlan {
        std::vector<std::int64_t> ids;                    // the unnamed faces regrouped, ascending
        std::vector<std::optional<std::int64_t>> stored;  // the group each had when they were read
        std::vector<std::int64_t> groups;                 // the group each is given
        std::int64_t newest = 0;                          // the highest face id then
        std::vector<std::int64_t> unplaced;               // unnamed faces then without a group, not regrouped
    };
    // Reads the unnamed faces and rebuilds their groups; none when `stop` came first.
    std::optional<FaceRegroupPlan> planRegrouping(std::stop_token stop = {});
    // Writes the plan's groups and marks the regrouping done; faces placed since the plan
    // was read joined groups as they were, and are placed again in the new ones.
    // Returns the plan's groups of two faces or more.
    int applyRegrouping(const FaceRegroupPlan& plan);
    // The re-reading and the regrouping, each when still due, then a sort of every
    // person. Failed steps are left for the next start.
    void upgradeFaceGroupsIfNeeded(std::stop_token stop = {}) noexcept;
    struct SortCounts {
        int sure = 0;   // matched automatically
        int maybe = 0;  // suggested
        bool operator==(const SortCounts&) const = default;
    };
    // Re-decides the person's suggestions and automatic matches and every unnamed face
    // against the person's confirmed faces; one write transaction holding the face
    // index lock. A face rejected for the person is never moved to it.
    SortCounts sort(std::int64_t personId);

    // --- People operations (CatalogPeopleOps.cpp). Names are trimmed of white space;
    // non-empty names are unique without regard to case. Operations that sort the
    // person commit their change first, so a failing sort leaves it in place.
    // The group's unnamed faces become confirmed faces of the person of that name
    // (found without regard to case and shown again, or new); then sorts it.
    std::int64_t nameGroup(std::int64_t group, std::string_view name);
    // The same for chosen faces, wherever they were.
    std::int64_t nameFaces(std::span<const std::int64_t> faces, std::string_view name);
    // The faces become confirmed faces of the person, with any rejection of the pair removed.
    void confirm(std::span<const std::int64_t> faces, std::int64_t personId, bool resort);
    // Suggested and automatic faces become confirmed faces of their own person.
    void confirmSuggestions(std::span<const std::int64_t> faces, bool resort);
    // The faces leave their person, who is recorded as not theirs, each alone in a group.
    void reject(std::span<const std::int64_t> faces, bool resort);
    // Takes a yes back (the face is suggested again) or a no (the rejection goes and
    // a still unnamed face is suggested again).
    void undoAnswers(std::span<const std::int64_t> faces, std::int64_t personId, bool wasYes, bool resort);
    // Another person's name, in any case, merges this person into that one; a name
    // of only white space leaves the person nameless.
    void rename(std::int64_t personId, std::string_view to);
    // Moves every face and rejection of `personId` to `into` and deletes it.
    void merge(std::int64_t personId, std::int64_t into);
    void setHidden(bool hidden, std::int64_t personId);
    // The group's faces go to a new hidden nameless person, out of sight for good.
    void hideGroup(std::int64_t group);
    // Forgets the person: its confirmed faces form one unnamed group, the rest a group each.
    void removePerson(std::int64_t id);
    // Empties the faces, people and rejections, sends every photo and video back to the
    // faces pass and removes the crop folder (crop files only, following no link).
    // Readings of faces under way keep nothing (see faceDataGeneration()).
    void deleteAllFaceData();

    // --- What deleted file and face rows leave behind (CatalogRemovals.cpp)
    // Crops of removed faces taken per round of the sweep.
    static constexpr std::int64_t removedFacesChunk = 1000;
    // After the rows of these files were deleted: removes their preview, frame and
    // scene pictures, then sweeps the faces that went with them. Never throws.
    void filesRemoved(std::int64_t driveId, std::span<const std::int64_t> fileIds) noexcept;
    // Removes the crops of faces whose rows were deleted (the database notes each, also
    // those deleted with their file or drive) and drops them from the face index. A
    // failure leaves the rest noted for the next sweep; never throws.
    void sweepRemovedFaces() noexcept;

    // --- Start-up prune of rows the walk no longer writes (CatalogPrune.cpp)
    // Each returns the file rows deleted over all drives.
    std::int64_t pruneWindowsSystemFiles();
    std::int64_t pruneGeneratedFiles();

    // --- Drive registry: volumes coming and going (CatalogRegistry.cpp)
    // The operations given a VolumeReading or the volume's top-level names (as Fingerprint::topLevel
    // reads them) touch no drive; the others read the volume themselves.
    // Reads what recognising the volume needs off it. Throws only when the catalogue cannot be read.
    VolumeReading readVolume(const VolumeInfo& volume);
    // Decides whether a probed volume is a known drive, possibly one, or new.
    // Throws only when the catalogue cannot be read.
    DriveMatch match(const VolumeInfo& volume);
    DriveMatch match(const VolumeInfo& volume, const VolumeReading& reading);
    // Inserts a drive row, marked mounted, and returns it as read back.
    Drive addDrive(const VolumeInfo& volume, std::string_view name, std::string_view color,
                   const std::optional<std::string>& folderPath);
    Drive addDrive(const VolumeInfo& volume, const std::vector<std::string>& topLevel, std::string_view name,
                   std::string_view color, const std::optional<std::string>& folderPath);
    // Refreshes a known drive's identity and sizes from a fresh probe and marks it mounted.
    void markMounted(std::int64_t driveId, const VolumeInfo& volume);
    void markMounted(std::int64_t driveId, const VolumeInfo& volume, const std::vector<std::string>& topLevel);
    // A drive marked mounted until now was last seen now.
    void markUnmounted(std::int64_t driveId);
    // Start-up: leaves every drive's last sighting as the last run left it.
    void markAllUnmounted();
    // Quitting: every drive marked mounted was seen until now. A drive that is gone at the
    // next start-up keeps this as its last sighting.
    void markMountedSeen();
    // The drive marked mounted at exactly this path.
    std::optional<Drive> driveForMountPath(std::string_view mountPath);
    // A drive marked mounted is mounted at this path now: its volume was mounted at two.
    void markMountPath(std::int64_t driveId, std::string_view mountPath);

    // --- Ignored volumes: the "ignored_volumes" setting, one key a line
    static constexpr std::string_view ignoredVolumesKey = "ignored_volumes";
    // The volume's uuid, or "fp:" and its fingerprint as probed now: when it has no uuid, or when
    // a drive other than `driveId` holds its uuid (the volume is a block copy of that drive).
    // Never fails: an unreadable drive list counts as holding nothing.
    std::string ignoreKey(const VolumeInfo& volume, std::optional<std::int64_t> driveId = std::nullopt);
    // Never fails: an unreadable list counts as empty. A catalogued drive is never ignored by the
    // uuid it holds; a copy plugged in beside it is ignored by its fingerprint key alone.
    bool isIgnored(const VolumeInfo& volume);
    bool isIgnored(const VolumeInfo& volume, const std::vector<std::string>& topLevel);
    // Removes `key` and, when `ignored`, appends it; a failed write leaves the list as it was.
    void setIgnored(std::string_view key, bool ignored);

    // --- Jobs and pass flags (CatalogJobs.cpp)
    // The next files of a background pass, in ascending file id: non-folder files of
    // unpaused drives matching `where` (a fixed clause of the pass over `f` files and
    // `d` drives); with `needsMount` only on mounted drives the fast lane is not
    // reading. A non-empty result makes the first file's drive the working drive.
    // Files a batch still holds (see JobHolds) are left out; called in a batch, the
    // jobs returned are held for it until their last copy goes.
    std::vector<Job> jobs(std::string_view where, bool needsMount, int limit);
    // Lets go the files `batch` holds and has not begun reading, to the next batch of its pass.
    void letGoIdleJobs(std::int64_t batch);
    // The statement `jobs` runs for each drive, with the drive id and the limit.
    static std::string jobsSQL(std::string_view where);
    // True while `file`'s row is still the version a pass read: the same id, drive, path,
    // size, modification time and folder flag (a folder put in a file's place with its
    // name, size and time is another thing). Every pass's final write checks it in the
    // transaction that stores its result, so that what was read from a file deleted,
    // changed or forgotten meanwhile lands nowhere and the file's row stays to do.
    static bool isCurrent(Connection& db, const FileRecord& file);
    // The assignments of a write that asks for a file's search vector again. Every write
    // of the words a vector is made of (text, tags, scenes) makes them, so a vector made
    // of the words before lands nowhere (EmbeddingWorker::store compares vec_gen).
    static constexpr std::string_view vectorAgainSQL = "pass_vec = 0, vec_gen = vec_gen + 1";
    // Records a pass's outcome for `file` as the job query gave it; false, with nothing
    // written, when its row is no longer that version (isCurrent). Throws
    // std::invalid_argument for a column that is neither a pass column nor "pkg".
    bool setPass(std::string_view column, int value, const FileRecord& file);

    // --- Text of documents and pictures (CatalogText.cpp)
    // Stores the text a pass read from a file as that source's part ("native" or
    // "ocr"), replacing the part's earlier text; the stored content is both parts
    // joined by a line feed, mirrored into the full-text index. Sets `passColumn`
    // ("pass_text" or "pass_ocr") to 1 and pass_vec to 0; without text (none or
    // empty) only sets `passColumn` to 2 and keeps what is stored. One transaction;
    // false, with nothing written, when the file's row is no longer `file` (isCurrent).
    bool storeText(const FileRecord& file, const std::optional<std::string>& text, std::string_view source,
                   std::string_view passColumn);

    // --- Outstanding background work (CatalogWork.cpp)
    // Per drive id; drives with neither files nor pending hashes have no entry.
    std::map<std::int64_t, DriveWork> backgroundWork();
    // The "speech_enabled" and "faces_enabled" settings; unreadable counts as off.
    bool speechEnabled();
    bool facesEnabled();

    // --- Duplicate hashes and backup coverage (CatalogDuplicates.cpp)
    using HashJob = pebblenook::HashJob;

    // The next files the duplicate-hash pass would hash, largest first. A non-empty
    // result makes the first file's drive the working drive.
    std::vector<HashJob> hashJobs(int limit);
    DuplicateSummary duplicateSummary() const;
    // At most `limit` sets of the scope, most wasted bytes first, each with all its
    // copies; with `driveId` only the sets with a copy on that drive.
    std::vector<DuplicateSet> duplicateSets(int limit, DuplicateScope scope, bool includeReviewed,
                                            std::optional<std::int64_t> driveId) const;
    // Marks the set's content with its present number of copies as wanted, or removes the mark.
    void setDuplicateReviewed(const DuplicateSet& set, bool reviewed);
    void clearDuplicateReviews();
    BackupCoverage backupCoverage(std::int64_t driveId) const;
    // Arguments: the drive id and DuplicatePolicy::minimumSize.
    static const std::string_view backupCoverageSQL;

    // --- Files that failed to read (CatalogReadFailures.cpp)
    // Characters of an error's description that are kept.
    static constexpr std::size_t readFailureTextLimit = 300;
    // Records that the file failed to read now, replacing an earlier failure, while its
    // row is still `file` (isCurrent). A database error is dropped.
    void recordReadFailure(const FileRecord& file, std::string_view error) noexcept;
    // Forgets the file's failure; a database error is dropped.
    void clearReadFailure(std::int64_t fileId) noexcept;

    // --- Drive health and trash size (CatalogHealth.cpp)
    // None for an unknown drive. Throws when the drive's facts cannot be read; a
    // coverage that cannot be worked out is left out instead.
    std::optional<DriveHealth> health(std::int64_t driveId) const;
    // Measures and stores the bytes in the trash folders of a mounted drive; none,
    // with nothing stored, for an unknown, unmounted or folder drive.
    std::optional<std::int64_t> measureTrash(std::int64_t driveId);
    void setTrash(std::int64_t driveId, std::int64_t bytes, Date at);

private:
    // The drive that holds this volume identifier, if any (one at most).
    std::optional<Drive> driveHolding(const std::string& uuid);

    CatalogPaths paths_;
    std::unique_ptr<DatabasePool> pool_;
    std::unique_ptr<FirstWalkHold> firstWalkHold_;
    std::map<std::int64_t, int> scanning_;
    mutable std::mutex scanLock_;
    FaceIndex faceIndex_;
    std::atomic<std::uint64_t> faceDataGeneration_{0};
    std::atomic<std::uint64_t> previewClearsBegun_{0};
    std::atomic<std::uint64_t> previewClearsEnded_{0};
    std::mutex previewLock_;
    std::optional<std::int64_t> workingDriveId_;
    const std::shared_ptr<JobHolds> jobHolds_ = std::make_shared<JobHolds>();
};

} // namespace pebblenook
