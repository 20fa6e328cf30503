#pragma once

#include "Pebblenook/AppModel/ClipScans.hpp"
#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "Pebblenook/AppModel/Moment.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Media/ClipMedia.hpp"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAudioOutput;
class QLabel;
class QLineEdit;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace pebblenook::app {

class AppModel;
class ClipMarkerKeys;
class DriveChip;
class VideoFrameView;

// The content of a clip's Mark In and Out window: the player with a position slider
// and frame stepping (its first frame shown as soon as it loads),
// In and Out marks read in the clip's own timecode, a note, "Add to Selects", and
// the clip's said lines and scene changes to jump to. While the clip's drive is away
// the player area says which drive to bring back, and the clip loads when it comes.
class ClipMarkerView : public QWidget {
    Q_OBJECT
public:
    // The shortest range that can be added, in seconds.
    static constexpr double minimumLength = 0.04;
    // A player that fails again within this many seconds of where the clip last opened again
    // has not played on (the playhead lags by up to 0.1 s)...
    static constexpr double reopenSpan = 0.25;
    // ...and once it has done so this many times in a row, it fails where the stream is
    // damaged, not by chance.
    static constexpr int reopensInPlace = 3;

    explicit ClipMarkerView(AppModel& model, std::int64_t fileId, std::optional<double> startAt, QWidget* parent = nullptr);
    ~ClipMarkerView() override;

    // --- State
    const std::optional<FileRecord>& file() const { return file_; }
    std::optional<Drive> drive() const;
    bool hasPlayer() const { return player_ != nullptr; }
    QMediaPlayer* player() const { return player_.get(); }
    double now() const { return now_; }
    std::optional<double> markedIn() const { return tIn_; }
    std::optional<double> markedOut() const { return tOut_; }
    const std::vector<Moment>& moments() const { return moments_; }
    const std::optional<ClipMedia>& media() const { return media_; }
    bool canAdd() const;

    // --- Operations
    // Reads the file, its moments and its clip, and sets up playback.
    void load();
    // Removes the key handling and the playhead updates, and stops and drops the player.
    void teardown();
    void setIn();
    void setOut();
    // Stores the marked range with the note as a select.
    void add();
    // Moves the playhead to `t` seconds (a moment's line, a frame step), at most to the
    // clip's last frame; the player goes there as soon as it can seek.
    void jumpTo(double t);
    // One frame back or forward.
    void step(int frames);
    // The readout of a time: the clip's timecode once its facts are known.
    QString tc(double seconds) const;

    // --- Parts, for tests
    QStackedWidget* playerArea() const { return playerArea_; }
    // The playhead's place in the clip, in milliseconds; dragging it moves the playhead.
    QSlider* positionSlider() const { return position_; }
    VideoFrameView* video() const { return video_; }
    QLabel* offlineIcon() const { return offlineIcon_; }
    QLabel* offlineTitle() const { return offlineTitle_; }
    QLabel* offlineDescription() const { return offlineDescription_; }
    QLabel* inReadout() const { return inReadout_; }
    QLabel* outReadout() const { return outReadout_; }
    QLabel* lengthReadout() const { return length_; }
    QLabel* playheadReadout() const { return playhead_; }
    QLineEdit* noteField() const { return note_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* selectsButton() const { return selects_; }
    QLabel* title() const { return title_; }
    QLabel* emptyMoments() const { return emptyMoments_; }
    QTreeWidget* momentsList() const { return momentsList_; }

Q_SIGNALS:
    // The clip is playable: player, playhead updates and keys are in place.
    void loaded();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildPlayerPane();
    QWidget* buildMarkBar();
    QWidget* buildMomentsPane();
    void applyFile(std::optional<FileRecord> file);
    // The moments with how far the clip's scans have come; the newest read wins.
    void readMoments();
    bool isVideo() const;
    // A scan of this clip that has not ended yet could still fill the empty list.
    bool scansToCome() const;
    void applyMoments(std::vector<Moment> moments);
    void probe(const std::filesystem::path& url);
    void play(const std::filesystem::path& url, ClipMedia media);
    // A seek asked for before the player could seek is made once it can.
    void seekWhenReady();
    void playerStatusChanged();
    // The clip cannot be shown: the player goes, and the player area says why until the next load.
    void giveUp(const QString& title, const QString& reason);
    // The player failed: a clip it had opened opens again where it was, unless it failed there before.
    void playerFailed(const QString& reason);
    void driveListChanged();
    void refreshPlayerArea();
    void refreshMarks();
    void refreshMoments();
    void refreshDrive();
    // The slider follows the playhead without moving it again.
    void showPosition();

    AppModel& model_;
    std::int64_t fileId_;
    std::optional<double> startAt_;

    std::optional<FileRecord> file_;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> audio_;
    double now_ = 0;
    std::optional<double> tIn_;
    std::optional<double> tOut_;
    std::vector<Moment> moments_;
    ClipScans scans_;
    LatestRequest momentReads_;
    std::optional<ClipMedia> media_;
    std::filesystem::path url_;
    // Where the clip last opened again after its player failed, this load.
    std::optional<double> reopenedAt_;
    int failuresInPlace_ = 0;  // in a row, within reopenSpan of reopenedAt_
    bool resumePlaying_ = false;  // once the reopened player has made its seek
    bool opened_ = false;         // a player has read the clip's picture or sound, this load
    std::unique_ptr<ClipMarkerKeys> keys_;
    bool adding_ = false;
    std::optional<bool> mounted_;
    LatestRequest loads_;
    // Where the player goes once it can seek: it drops a seek made before then.
    std::optional<double> pendingSeek_;
    struct Failure {
        QString title;
        QString reason;
    };
    // Why the clip cannot be shown, until the next load.
    std::optional<Failure> failure_;

    QStackedWidget* playerArea_ = nullptr;
    VideoFrameView* video_ = nullptr;
    QWidget* offline_ = nullptr;
    QLabel* offlineIcon_ = nullptr;
    QLabel* offlineTitle_ = nullptr;
    QLabel* offlineDescription_ = nullptr;
    QWidget* waiting_ = nullptr;
    QPushButton* markInButton_ = nullptr;
    QPushButton* markOutButton_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* stepBack_ = nullptr;
    QToolButton* stepForward_ = nullptr;
    QSlider* position_ = nullptr;
    QLabel* inReadout_ = nullptr;
    QLabel* outReadout_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* playhead_ = nullptr;
    QLineEdit* note_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* selects_ = nullptr;
    QLabel* title_ = nullptr;
    DriveChip* driveChip_ = nullptr;
    QLabel* emptyMoments_ = nullptr;
    QTreeWidget* momentsList_ = nullptr;
};

} // namespace pebblenook::app
