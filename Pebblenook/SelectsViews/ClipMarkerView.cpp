/*
 * Builds the clip marker window from three parts: a player pane that switches between playing,
 * offline and waiting pages; a bar of mark and note controls; and a list of moments that seek when
 * clicked. A clip loads in two steps off the main thread through model_.offMain, first the file
 * row and then the clip's facts. Only then does play() create the media player, the audio output
 * and the key filter. Model signals for drives, selects, speech and work re-run the refresh
 * methods. teardown() drops the player and the keys on close, on failure and before every load,
 * and playerFailed reopens a clip that fails somewhere new.
 */
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SharedViews/ToastView.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerKeys.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"
#include "Pebblenook/SelectsViews/VideoFrameView.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <QAudioOutput>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

// A label whose text colour follows the palette at lesser weight; the caller sets its text.
QLabel* secondary(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    ViewStyle::makeSecondary(*label);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Monospace gives each digit the same width, so a running timecode keeps its width.
QLabel* readout(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont mono = label->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    label->setFont(mono);
    return label;
}

} // namespace

ClipMarkerView::ClipMarkerView(AppModel& model, std::int64_t fileId, std::optional<double> startAt, QWidget* parent)
    : QWidget(parent), model_(model), fileId_(fileId), startAt_(startAt) {
    setMinimumSize(820, 520);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* left = new QWidget(split);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(buildPlayerPane(), 1);
    leftColumn->addWidget(divider(left));
    leftColumn->addWidget(buildMarkBar());
    split->addWidget(left);
    split->addWidget(buildMomentsPane());
    // Only the player side grows with the window. The moments pane stays between its 240 and 420
    // pixel limits.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({700, 300});
    layout->addWidget(split);

    // "Added to Selects" and the like show here while the window is active.
    new ToastView(model_, *this);

    connect(&model_, &AppModel::drivesChanged, this, &ClipMarkerView::driveListChanged);
    connect(&model_, &AppModel::selectsChanged, this, [this] { selects_->setText(ClipMarkerText::selectsButton(model_.selects().size())); });
    connect(&model_, &AppModel::speechOnChanged, this, &ClipMarkerView::refreshMoments);
    // Work counts change as scans end: an empty list learns what a scan of this clip found.
    connect(&model_, &AppModel::workChanged, this, [this] {
        // Only an empty list with scans still to come is read again; a filled list is kept as it
        // is.
        if (file_ && moments_.empty() && scansToCome()) readMoments();
    });
    refreshPlayerArea();
    refreshMarks();
    refreshMoments();
    load();
}

ClipMarkerView::~ClipMarkerView() { teardown(); }

void ClipMarkerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closed: whatever a load still brings is dropped, and playback ends.
    if (!event->spontaneous() && window()->isHidden()) {
        // Pending loads are dropped so a load that finishes after the close installs no player.
        loads_.dropPending();
        teardown();
        refreshPlayerArea();
    }
}

void ClipMarkerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The readouts and the list's times are drawn in colours of the palette: made again from the new one.
    if (event->type() != QEvent::PaletteChange || !add_ || !momentsList_) return;
    refreshMarks();
    // A copy is passed because applyMoments moves its argument into moments_.
    if (!moments_.empty()) applyMoments(std::vector<Moment>(moments_));
}

QWidget* ClipMarkerView::buildPlayerPane() {
    playerArea_ = new QStackedWidget(this);
    playerArea_->setMinimumSize(520, 300);

    auto* playing = new QWidget(playerArea_);
    auto* column = new QVBoxLayout(playing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    video_ = new VideoFrameView(playing);
    video_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(video_, 1);
    // A range deep in a long clip is reached by dragging, not by playing up to it.
    position_ = new QSlider(Qt::Horizontal, playing);
    position_->setObjectName(QStringLiteral("position"));
    position_->setToolTip(QStringLiteral("Drag to move the playhead"));
    // The range stays empty until play() sets it from the clip's duration. A step is 100 ms and a
    // page is 5 s.
    position_->setRange(0, 0);
    position_->setSingleStep(100);
    position_->setPageStep(5000);
    auto* positionRow = new QHBoxLayout;
    positionRow->setContentsMargins(12, 6, 12, 0);
    positionRow->addWidget(position_);
    column->addLayout(positionRow);
    // The slider counts milliseconds, so 2500 seeks to 2.5 s. Moves made by this code happen under
    // a QSignalBlocker, so they do not seek a second time.
    connect(position_, &QSlider::valueChanged, this, [this](int ms) { jumpTo(double(ms) / 1000.0); });
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 4);
    const auto tool = [playing](QStyle::StandardPixmap icon, const QString& help) {
        auto* button = new QToolButton(playing);
        button->setIcon(playing->style()->standardIcon(icon));
        button->setToolTip(help);
        button->setAutoRaise(true);
        return button;
    };
    stepBack_ = tool(QStyle::SP_MediaSeekBackward, QStringLiteral("Back one frame"));
    playButton_ = tool(QStyle::SP_MediaPlay, QStringLiteral("Play or pause (Space)"));
    stepForward_ = tool(QStyle::SP_MediaSeekForward, QStringLiteral("Forward one frame"));
    controls->addStretch();
    controls->addWidget(stepBack_);
    controls->addWidget(playButton_);
    controls->addWidget(stepForward_);
    controls->addStretch();
    column->addLayout(controls);
    connect(stepBack_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(stepForward_, &QToolButton::clicked, this, [this] { step(1); });
    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (!player_) return;
        if (player_->playbackState() == QMediaPlayer::PlayingState) {
            player_->pause();
        } else {
            player_->play();
        }
    });
    // Space plays and pauses while the picture has the focus.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), video_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, playButton_, &QToolButton::click);
    // The playing page is added first, and refreshPlayerArea finds it as widget(0).
    playerArea_->addWidget(playing);

    offline_ = new QWidget(playerArea_);
    auto* offlineColumn = new QVBoxLayout(offline_);
    offlineColumn->addStretch();
    offlineIcon_ = new QLabel(offline_);
    offlineIcon_->setObjectName(QStringLiteral("offlineIcon"));
    offlineIcon_->setAlignment(Qt::AlignCenter);
    offlineColumn->addWidget(offlineIcon_);
    offlineTitle_ = new QLabel(offline_);
    offlineTitle_->setAlignment(Qt::AlignCenter);
    QFont big = offlineTitle_->font();
    big.setBold(true);
    offlineTitle_->setFont(big);
    offlineColumn->addWidget(offlineTitle_);
    offlineDescription_ = secondary(offline_, QStringLiteral("offlineDescription"));
    offlineDescription_->setAlignment(Qt::AlignCenter);
    offlineDescription_->setWordWrap(true);
    offlineColumn->addWidget(offlineDescription_);
    offlineColumn->addStretch();
    playerArea_->addWidget(offline_);

    waiting_ = new QWidget(playerArea_);
    auto* waitingColumn = new QVBoxLayout(waiting_);
    auto* spinner = new QProgressBar(waiting_);
    // A range of 0 to 0 turns the bar into a busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    waitingColumn->addStretch();
    waitingColumn->addWidget(spinner);
    waitingColumn->addStretch();
    playerArea_->addWidget(waiting_);
    return playerArea_;
}

QWidget* ClipMarkerView::buildMarkBar() {
    auto* bar = new QWidget(this);
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);

    auto* marks = new QHBoxLayout;
    marks->setSpacing(10);
    markInButton_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipForward), ClipMarkerText::markIn, bar);
    markInButton_->setToolTip(ClipMarkerText::markInHelp);
    markOutButton_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipBackward), ClipMarkerText::markOut, bar);
    markOutButton_->setToolTip(ClipMarkerText::markOutHelp);
    inReadout_ = readout(bar, QStringLiteral("inReadout"));
    outReadout_ = readout(bar, QStringLiteral("outReadout"));
    length_ = secondary(bar, QStringLiteral("length"));
    playhead_ = readout(bar, QStringLiteral("playhead"));
    playhead_->setToolTip(ClipMarkerText::playheadHelp);
    ViewStyle::makeSecondary(*playhead_);
    marks->addWidget(markInButton_);
    marks->addWidget(inReadout_);
    marks->addWidget(markOutButton_);
    marks->addWidget(outReadout_);
    marks->addWidget(length_);
    marks->addStretch();
    marks->addWidget(playhead_);
    rows->addLayout(marks);
    connect(markInButton_, &QPushButton::clicked, this, &ClipMarkerView::setIn);
    connect(markOutButton_, &QPushButton::clicked, this, &ClipMarkerView::setOut);

    auto* noteRow = new QHBoxLayout;
    noteRow->setSpacing(10);
    note_ = new QLineEdit(bar);
    note_->setPlaceholderText(ClipMarkerText::notePlaceholder);
    add_ = new QPushButton(ClipMarkerText::add, bar);
    add_->setDefault(true);
    add_->setToolTip(ClipMarkerText::addHelp());
    selects_ = new QPushButton(ClipMarkerText::selectsButton(model_.selects().size()), bar);
    noteRow->addWidget(note_, 1);
    noteRow->addWidget(add_);
    noteRow->addWidget(selects_);
    rows->addLayout(noteRow);
    connect(note_, &QLineEdit::returnPressed, this, &ClipMarkerView::add);
    connect(add_, &QPushButton::clicked, this, &ClipMarkerView::add);
    // Window-wide, unlike Space. It adds only while the button is enabled, so it follows the same
    // conditions as a click.
    auto* addKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(addKey, &QShortcut::activated, this, [this] {
        if (add_->isEnabled()) add();
    });
    connect(selects_, &QPushButton::clicked, this, [this] { model_.windows().showSelects(); });

    auto* help = secondary(bar, QStringLiteral("help"));
    help->setText(ClipMarkerText::help());
    help->setFont(ViewStyle::captionFont(help->font()));
    rows->addWidget(help);
    return bar;
}

QWidget* ClipMarkerView::buildMomentsPane() {
    auto* pane = new QWidget(this);
    pane->setMinimumWidth(240);
    pane->setMaximumWidth(420);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    title_ = new QLabel(pane);
    title_->setObjectName(QStringLiteral("fileName"));
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    title_->setContentsMargins(12, 0, 12, 0);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title_);
    // Made with an empty drive and hidden; refreshDrive fills it and shows it once the file's
    // drive is known.
    driveChip_ = new DriveChip(Drive{}, true, pane);
    driveChip_->setContentsMargins(12, 4, 12, 0);
    driveChip_->hide();
    column->addWidget(driveChip_, 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(divider(pane));
    emptyMoments_ = secondary(pane, QStringLiteral("emptyMoments"));
    emptyMoments_->setWordWrap(true);
    emptyMoments_->setContentsMargins(12, 12, 12, 12);
    emptyMoments_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(emptyMoments_);
    momentsList_ = new QTreeWidget(pane);
    momentsList_->setColumnCount(2);
    momentsList_->setHeaderHidden(true);
    momentsList_->setRootIsDecorated(false);
    momentsList_->setFrameShape(QFrame::NoFrame);
    momentsList_->setWordWrap(true);
    momentsList_->header()->setStretchLastSection(true);
    momentsList_->setColumnWidth(0, 56);
    column->addWidget(momentsList_, 1);
    // Below the "nothing yet" text while the list is hidden, so the name and the chip stay at the top.
    column->addStretch(0);
    connect(momentsList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const int index = momentsList_->indexOfTopLevelItem(item);
        // The row index doubles as the index into moments_, because applyMoments adds rows in the
        // order of moments_. The bounds check covers a click that comes while the two differ.
        if (index >= 0 && std::size_t(index) < moments_.size()) jumpTo(moments_[std::size_t(index)].t);
    });
    return pane;
}

std::optional<Drive> ClipMarkerView::drive() const {
    if (!file_) return std::nullopt;
    const auto& drives = model_.drives();
    // Looked up in the model's current list on each call, so a change of the drive's mount state
    // shows at once. No file or no matching drive gives nullopt.
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == file_->driveId; });
    return found != drives.end() ? std::optional<Drive>(*found) : std::nullopt;
}

void ClipMarkerView::load() {
    // Each load starts from nothing: no player, no failure, and no count of reopens.
    teardown();
    failure_.reset();
    reopenedAt_.reset();
    failuresInPlace_ = 0;
    opened_ = false;
    // The id is copied so the worker lambda does not touch the view off the main thread.
    const std::int64_t id = fileId_;
    // Every step below is dropped once the view has gone or a newer load started,
    // so a window closed while its clip loads is left with nothing installed.
    model_.offMain(
        loads_,
        [id](Catalog& catalog) -> std::optional<FileRecord> {
            // Any exception reads as no file. applyFile then does nothing, and the waiting page
            // stays.
            try {
                return catalog.file(id);
            } catch (...) {
                return std::nullopt;
            }
        },
        this, [this](std::optional<FileRecord> file) { applyFile(std::move(file)); });
}

void ClipMarkerView::applyFile(std::optional<FileRecord> file) {
    if (!file) return;
    file_ = std::move(file);
    // The name is elided in the middle to the label's width, with at least 200 pixels while the
    // label is still unlaid. The full name goes in the tooltip.
    title_->setText(fontMetrics().elidedText(QString::fromStdString(file_->name), Qt::ElideMiddle, std::max(title_->width(), 200)));
    title_->setToolTip(QString::fromStdString(file_->name));
    readMoments();
    refreshDrive();
    refreshPlayerArea();
    const auto drive = this->drive();
    // Remembered so driveListChanged can tell when a drive comes back.
    mounted_ = drive ? std::optional<bool>(drive->isMounted) : std::nullopt;
    // With the drive away there is nothing to probe; driveListChanged starts a load when the drive
    // returns.
    if (!drive || !drive->isMounted) return;
    const auto url = file_->url(*drive);
    // Without a path on the drive the view stays on the waiting page.
    if (!url) return;
    probe(*url);
}

void ClipMarkerView::readMoments() {
    const LatestRequest::Ticket ticket = momentReads_.next();
    model_.moments(fileId_, this, [this, ticket](std::vector<Moment> moments, ClipScans scans) {
        if (!momentReads_.isCurrent(ticket)) return;
        scans_ = scans;
        applyMoments(std::move(moments));
    });
}

// Until the row is read, the clip counts as a video: the texts that say least.
bool ClipMarkerView::isVideo() const { return !file_ || file_->kind == FileKind::video; }

bool ClipMarkerView::scansToCome() const {
    return (isVideo() && scans_.scenes == ClipScans::State::toDo) ||
           (model_.speechOn() && scans_.speech == ClipScans::State::toDo);
}

void ClipMarkerView::applyMoments(std::vector<Moment> moments) {
    moments_ = std::move(moments);
    momentsList_->clear();
    const QIcon scene = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon said = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    for (const Moment& moment : moments_) {
        auto* item = new QTreeWidgetItem(momentsList_);
        item->setText(0, QString::fromStdString(SceneWorker::timecode(moment.t)));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignTop);
        item->setForeground(0, ViewStyle::secondaryColor(palette()));
        item->setIcon(1, moment.kind == Moment::Kind::scene ? scene : said);
        item->setText(1, moment.text);
        item->setToolTip(1, moment.text);
    }
    refreshMoments();
}

void ClipMarkerView::probe(const std::filesystem::path& url) {
    model_.offMain(
        loads_, [url](Catalog&) { return ClipMedia::read(url); }, this,
        [this, url](std::optional<ClipMedia> media) {
            if (!media) {
                // Facts that cannot be read end the load with the unreadable message.
                giveUp(ClipMarkerText::cannotRead, ClipMarkerText::cannotReadReason);
                return;
            }
            play(url, std::move(*media));
        });
}

void ClipMarkerView::play(const std::filesystem::path& url, ClipMedia media) {
    media_ = std::move(media);
    url_ = url;
    // The audio output and the player are made new for each play. teardown resets the player
    // before the audio output it uses.
    audio_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(audio_.get());
    player_->setVideoSink(video_->sink());
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(url.string())));
    // While playing, the player reports the playhead; a paused playhead moves only by
    // this view's own seeks, which set it themselves.
    connect(player_.get(), &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!player_ || player_->playbackState() != QMediaPlayer::PlayingState) return;
        const double seconds = double(ms) / 1000.0;
        now_ = std::isfinite(seconds) ? seconds : 0;
        playhead_->setText(tc(now_));
        showPosition();
    });
    // Without this the picture would just stay black: a missing decoder is only said here.
    // Queued, not inside the player's own signal, since failing drops the player.
    connect(
        player_.get(), &QMediaPlayer::errorOccurred, this,
        [this, which = QPointer<QMediaPlayer>(player_.get())](QMediaPlayer::Error, const QString& reason) {
            if (which && which == player_.get()) playerFailed(reason);
        },
        Qt::QueuedConnection);
    connect(
        player_.get(), &QMediaPlayer::mediaStatusChanged, this,
        [this, which = QPointer<QMediaPlayer>(player_.get())] {
            if (which && which == player_.get()) playerStatusChanged();
        },
        Qt::QueuedConnection);
    // The player seeks only once it has read the clip and says it can.
    connect(player_.get(), &QMediaPlayer::seekableChanged, this, &ClipMarkerView::seekWhenReady);
    connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        playButton_->setIcon(style()->standardIcon(state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                       : QStyle::SP_MediaPlay));
    });
    {
        const QSignalBlocker quiet(position_);
        // Milliseconds are clamped to fit the slider's int: a 90-minute clip is 5,400,000. Signals
        // are blocked so setting the range does not seek.
        position_->setRange(0, int(std::clamp(std::llround(media_->duration * 1000.0), 0LL, 2'000'000'000LL)));
    }
    // Paused rather than stopped, the player shows the first frame (or the one the
    // window starts at) at once instead of a black picture.
    player_->pause();
    // The window opens one second before the asked time, clamped to 0: 12.5 becomes 11.5, and 0.4
    // becomes 0.
    if (startAt_) jumpTo(*startAt_ - 1 >= 0 ? *startAt_ - 1 : 0);
    QWidget* window = this->window();
    // Made for each player and dropped by teardown, so the keys work only while a clip plays.
    keys_ = std::make_unique<ClipMarkerKeys>(*window, [this] { setIn(); }, [this] { setOut(); });
    refreshPlayerArea();
    // The picture takes the keyboard, so Space, I and O work at once; a note the
    // user has started keeps it.
    if (note_->text().isEmpty()) video_->setFocus(Qt::OtherFocusReason);
    refreshMarks();
    refreshMoments();
    Q_EMIT loaded();
}

void ClipMarkerView::playerStatusChanged() {
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    // A clip whose header reads but whose picture and sound do not loads with neither,
    // and nothing else would ever say so. A player error says it better, and first.
    const bool unreadable = status == QMediaPlayer::InvalidMedia ||
                            (status == QMediaPlayer::LoadedMedia && !player_->hasVideo() && !player_->hasAudio());
    // A player error takes precedence over this generic message: with an error already set,
    // nothing is given up here, and errorOccurred reports the failure instead.
    if (unreadable && player_->error() == QMediaPlayer::NoError) {
        giveUp(ClipMarkerText::cannotRead, ClipMarkerText::cannotReadReason);
        return;
    }
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
        // Once either stream has been seen, opened_ stays true until the next load.
        opened_ = opened_ || player_->hasVideo() || player_->hasAudio();
    }
    seekWhenReady();
}

void ClipMarkerView::playerFailed(const QString& reason) {
    // Qt's GStreamer sink fails the stream when its thread hands a frame over later than the
    // 300 ms it waits, which a busy machine causes again and again, even as the clip opens
    // again: the clip itself is fine. A clip that keeps failing where it failed before, or
    // that never opened, is given up.
    const double at = now_;
    // A failure counts as in place when it happens within reopenSpan of the time of the last
    // reopen. Any other failure resets the count to 0.
    const bool inPlace = reopenedAt_ && std::abs(at - *reopenedAt_) < reopenSpan;
    failuresInPlace_ = inPlace ? failuresInPlace_ + 1 : 0;
    // The clip is given up if it never opened, if its facts are gone, or if failures in place
    // reach reopensInPlace.
    if (!opened_ || !media_ || failuresInPlace_ >= reopensInPlace) {
        giveUp(ClipMarkerText::cannotPlay(), reason);
        return;
    }
    // A player that failed before it could resume was playing, as far as the user knows.
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState || resumePlaying_;
    reopenedAt_ = at;
    teardown();
    // media_ is taken out so that play() receives it and stores it again.
    play(url_, *std::exchange(media_, std::nullopt));
    jumpTo(at);
    // Set after teardown, which clears it. The following seekWhenReady sends the seek and resumes
    // at once if the new player is already loaded; otherwise the player's status change does it
    // later.
    resumePlaying_ = playing;
    seekWhenReady();
}

void ClipMarkerView::giveUp(const QString& title, const QString& reason) {
    teardown();
    // Kept so refreshPlayerArea shows the title and reason on the offline page.
    failure_ = Failure{title, reason};
    model_.showToast(title);
    refreshPlayerArea();
    refreshMarks();
    refreshMoments();
}

void ClipMarkerView::showPosition() {
    const QSignalBlocker quiet(position_);
    // Clamped to the slider's range, so a playhead past the end puts the slider at its end.
    position_->setValue(int(std::clamp(std::llround(now_ * 1000.0), 0LL, qint64(position_->maximum()))));
}

void ClipMarkerView::teardown() {
    keys_.reset();
    pendingSeek_.reset();
    resumePlaying_ = false;
    if (player_) {
        // Disconnected before stop, so the signals the stop causes do not reach this view.
        player_->disconnect(this);
        player_->stop();
    }
    player_.reset();
    audio_.reset();
}

void ClipMarkerView::driveListChanged() {
    refreshDrive();
    const auto drive = this->drive();
    const std::optional<bool> mounted = drive ? std::optional<bool>(drive->isMounted) : std::nullopt;
    // Only a change to mounted counts, including a drive that was not known before. A drive that
    // stays mounted never reloads.
    const bool cameBack = mounted == true && mounted_ != true;
    mounted_ = mounted;
    refreshPlayerArea();
    // A clip that is already playing is not reloaded.
    if (cameBack && !player_) load();
}

void ClipMarkerView::refreshDrive() {
    const auto drive = this->drive();
    // The drive first: shown with the empty one it was made with, the chip was laid out
    // at that width while the clip loaded and showed only the name's first letter.
    if (drive) driveChip_->setDrive(*drive);
    driveChip_->setVisible(drive.has_value());
}

void ClipMarkerView::refreshPlayerArea() {
    const auto drive = this->drive();
    // The pages are chosen in a fixed order: a player wins over an away drive, which wins over a
    // failure. Anything else shows the waiting page, as while a clip loads.
    if (player_) {
        playerArea_->setCurrentWidget(playerArea_->widget(0));
    } else if (drive && !drive->isMounted) {
        offlineIcon_->setPixmap(QIcon::fromTheme(ClipMarkerText::offlineSymbol(*drive)).pixmap(48, 48));
        offlineTitle_->setText(ClipMarkerText::offlineTitle(*drive));
        offlineDescription_->setText(ClipMarkerText::offlineDescription(*drive));
        playerArea_->setCurrentWidget(offline_);
    } else if (failure_) {
        offlineIcon_->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning")).pixmap(48, 48));
        offlineTitle_->setText(failure_->title);
        offlineDescription_->setText(failure_->reason);
        playerArea_->setCurrentWidget(offline_);
    } else {
        playerArea_->setCurrentWidget(waiting_);
    }
}

void ClipMarkerView::refreshMoments() {
    emptyMoments_->setText(ClipMarkerText::noMoments(model_.speechOn(), isVideo(), scans_));
    emptyMoments_->setVisible(moments_.empty());
    momentsList_->setVisible(!moments_.empty());
    // Clicks on the list seek, so without a player the list is disabled.
    momentsList_->setEnabled(player_ != nullptr);
}

} // namespace pebblenook::app
