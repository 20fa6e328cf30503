/*
 * Tests for SearchPanelView, built on test::PanelModelTest, which supplies the model, its catalog,
 * hit(), deliver() and the recorded desktop requests. watch() swaps the panel's debounced search
 * function for a wrapper that logs each query text under a mutex before running the real searcher
 * or a scripted one. settle() ends the debounce wait and hands the answer over, so a test steps
 * through type, settle, assert without real timing. Each test builds drives and files, shows the
 * panel as the active window so key events reach it, drives it with QTest keys, and checks the
 * body state, selection, focus, opens, pending opens, previews and layout.
 */
#include "PanelModelFixture.hpp"

#include "Pebblenook/DevTools/Appearance.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/SearchViews/DebouncedSearch.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/ResultRowWidget.hpp"
#include "Pebblenook/SearchViews/SearchPanelView.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <fstream>
#include <mutex>

using namespace pebblenook;
using namespace pebblenook::app;
using Body = SearchPanelView::Body;

namespace {

// Counts every call to the panel's close callback in `closes`, so a test can tell whether Return
// or Escape closed the panel.
class SearchPanelViewTest : public test::PanelModelTest {
protected:
    // The panel's searches go to `search` (by default the real searcher) and are counted.
    void watch(SearchPanelView& panel, DebouncedSearch::Function search = {}) {
        // With no search given, the wrapper forwards to the model's own searcher, so ranking and
        // matching are the real ones.
        if (!search) {
            search = [&searcher = model->searcher()](const std::string& text, const std::optional<SearchFilters>& f,
                                                     std::stop_token stop) { return searcher.search(text, f, stop); };
        }
        // Must be called before any text is typed, or those searches go unrecorded; the wrapper
        // copies `search` so it stays valid after watch() returns.
        panel.search().setFunction([this, search](const std::string& text, const std::optional<SearchFilters>& f,
                                                  std::stop_token stop) {
            {
                // The mutex guards `texts` between this wrapper, which the search runs with a
                // stop_token, and searched(), which reads the list from the test body.
                std::lock_guard guard(lock);
                texts.push_back(text);
            }
            return search(text, f, stop);
        });
    }
    // Returns a copy taken under the lock, so a comparison sees a fixed snapshot.
    std::vector<std::string> searched() {
        std::lock_guard guard(lock);
        return texts;
    }
    // The search's delay ends at the test's word, not the clock's, and its answer is handed over.
    void settle(SearchPanelView& panel) {
        // endWaits() cuts the debounce delay short and deliver() passes the result on; the check
        // then proves nothing else is still pending.
        panel.search().endWaits();
        deliver();
        EXPECT_FALSE(panel.search().busy());
    }
    // Waiting for activation makes later key clicks reach the focused field; a failed ASSERT here
    // returns only from this helper, not from the test.
    void showActive(SearchPanelView& panel) {
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    }

    // Guards `texts`; see the wrapper in watch().
    std::mutex lock;
    std::vector<std::string> texts;
    // Read before and after a key press to count closes per case.
    int closes = 0;
    std::function<void()> onClose = [this] { ++closes; };
};

// The debounce delay must be 120 ms, and an empty field shows the hint body.
TEST_F(SearchPanelViewTest, EightQuickKeystrokesRunOneSearchAfterTheDelay) {
    const std::int64_t drive = addDrive("Archive", std::nullopt);
    addFile(drive, "2023/festival.mov");
    SearchPanelView panel(*model, onClose);
    watch(panel);
    showActive(panel);
    EXPECT_EQ(panel.search().delay(), std::chrono::milliseconds(120));
    EXPECT_EQ(panel.body(), Body::hint);

    // No event runs between the keystrokes, so none of them can let the delay end.
    QTest::keyClicks(&panel.searchField(), QStringLiteral("festival"));
    // Busy with nothing searched yet: the keystrokes only restarted the wait. While a search is
    // waiting, the body reads noResults rather than the hint.
    EXPECT_TRUE(panel.search().busy());
    EXPECT_TRUE(searched().empty());
    EXPECT_EQ(panel.body(), Body::noResults);
    EXPECT_FALSE(panel.clearButton().isHidden());

    // After settling, all eight keystrokes produced one search for the whole word, and the first
    // hit is selected on arrival.
    settle(panel);
    EXPECT_EQ(searched(), std::vector<std::string>{"festival"});
    ASSERT_EQ(panel.results().size(), 1u);
    EXPECT_EQ(panel.selected(), panel.results()[0].id());
    EXPECT_EQ(panel.body(), Body::results);
    EXPECT_FALSE(panel.searching());

    // Clearing empties the list and shows the hint again, with no search.
    panel.clearButton().click();
    // The clear button empties results and selection and cancels nothing because nothing is busy.
    EXPECT_TRUE(panel.results().empty());
    EXPECT_FALSE(panel.selected());
    EXPECT_EQ(panel.body(), Body::hint);
    EXPECT_FALSE(panel.search().busy());
    // Blanks alone search nothing, and say so for the text typed.
    panel.searchField().setText(QStringLiteral("  "));
    // Whitespace-only text starts no search (the log still has one entry) but is not empty, so the
    // body is noResults, not the hint.
    EXPECT_FALSE(panel.search().busy());
    EXPECT_EQ(panel.body(), Body::noResults);
    EXPECT_EQ(searched().size(), 1u);
}

// Results of drives A, B, A in the searcher's order: a scripted searcher, because
// the real ranking cannot be made to interleave drives on purpose.
TEST_F(SearchPanelViewTest, DownVisitsTheHitsDriveByDrive_ScriptedSearcher) {
    // Groups are ordered by each drive's first appearance and keep the searcher's order inside:
    // {a1, b1, a2} gives Alpha {a1, a2}, then Beta {b1}.
    const std::int64_t a = addDrive("Alpha", std::nullopt);
    const std::int64_t b = addDrive("Beta", std::nullopt);
    const SearchResult a1 = hit(addFile(a, "one.jpg"));
    const SearchResult b1 = hit(addFile(b, "two.jpg"));
    const SearchResult a2 = hit(addFile(a, "three.jpg"));
    const std::vector<SearchResult> scripted{a1, b1, a2};

    const auto groups = SearchPanelView::groupedResults(scripted);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].drive.id, a);
    EXPECT_EQ(groups[0].items, (std::vector<SearchResult>{a1, a2}));
    EXPECT_EQ(groups[1].items, std::vector<SearchResult>{b1});

    SearchPanelView panel(*model, onClose);
    watch(panel, [&](const std::string&, const std::optional<SearchFilters>&, std::stop_token) { return scripted; });
    showActive(panel);
    panel.searchField().setText(QStringLiteral("x"));
    settle(panel);
    // Two headers and three rows, A's rows together.
    ASSERT_EQ(panel.list().count(), 5);
    EXPECT_EQ(qobject_cast<ResultRowWidget*>(panel.list().itemWidget(panel.list().item(2)))->hit().id(), a2.id());

    // The first hit is selected on arrival; Down skips headers, going a1, a2, b1, and a Down on
    // the last row stays on b1, moving focus from the field into the list.
    std::vector<std::int64_t> visited{*panel.selected()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&panel.searchField(), Qt::Key_Down);
        visited.push_back(*panel.selected());
    }
    EXPECT_EQ(visited, (std::vector<std::int64_t>{a1.id(), a2.id(), b1.id(), b1.id()}));
    EXPECT_TRUE(panel.list().hasFocus());
    EXPECT_EQ(panel.list().currentItem(), panel.list().item(4));

    // A letter typed in the list goes back to the field, and is typed there.
    QTest::keyClick(&panel.list(), Qt::Key_Y, Qt::NoModifier);
    EXPECT_TRUE(panel.searchField().hasFocus());
    EXPECT_EQ(panel.query(), QStringLiteral("xy"));
    // A new search clears the selection at once; Up then starts from the first row.
    EXPECT_FALSE(panel.selected());
    // With no selection, Up selects the first hit rather than doing nothing; the final settle lets
    // the pending "xy" search finish.
    QTest::keyClick(&panel.searchField(), Qt::Key_Up);
    EXPECT_EQ(panel.selected(), a1.id());
    settle(panel);
}

// In a dark palette the grey of a row's quieter lines reads poorly on the selection's
// colour: the selected row takes the selection's text colour, and gives it back when
// the selection moves on.
TEST_F(SearchPanelViewTest, TheSelectedRowsQuietLinesTakeTheSelectionsTextColour_ScriptedSearcher) {
    // Two hits on one drive give a header at row 0 and rows 1 and 2.
    const std::int64_t a = addDrive("Alpha", std::nullopt);
    const std::vector<SearchResult> scripted{hit(addFile(a, "one.jpg")), hit(addFile(a, "two.jpg"))};
    SearchPanelView panel(*model, onClose);
    const QPalette dark = Appearance::palette(true);
    panel.setPalette(dark);
    watch(panel, [&](const std::string&, const std::optional<SearchFilters>&, std::stop_token) { return scripted; });
    showActive(panel);
    panel.searchField().setText(QStringLiteral("x"));
    settle(panel);
    ASSERT_EQ(panel.list().count(), 3);  // the drive's header, then its two rows
    const auto row = [&](int i) { return qobject_cast<ResultRowWidget*>(panel.list().itemWidget(panel.list().item(i))); };
    ASSERT_TRUE(row(1) && row(2));
    ASSERT_FALSE(row(1)->quietLabels().empty());
    // Collects the name label's colour first, then each quiet label's, so index 0 is always the
    // name.
    const auto colours = [](const ResultRowWidget& r) {
        std::vector<QColor> out{r.nameLabel().palette().color(r.nameLabel().foregroundRole())};
        for (const QLabel* label : r.quietLabels()) out.push_back(label->palette().color(label->foregroundRole()));
        return out;
    };
    const auto all = [](const std::vector<QColor>& found, const QColor& colour) {
        return std::all_of(found.begin(), found.end(), [&](const QColor& c) { return c == colour; });
    };
    const QColor onSelection = dark.color(QPalette::HighlightedText);
    // The check is only meaningful if the dark palette's placeholder grey differs from the
    // selection text colour.
    ASSERT_NE(dark.color(QPalette::PlaceholderText), onSelection);
    EXPECT_EQ(*panel.selected(), scripted[0].id());
    EXPECT_TRUE(all(colours(*row(1)), onSelection));
    EXPECT_FALSE(all(colours(*row(2)), onSelection));

    // After Down, row 2 takes the selection colour and row 1's quiet labels (skipping the name at
    // index 0) are back to the placeholder grey.
    QTest::keyClick(&panel.searchField(), Qt::Key_Down);
    EXPECT_EQ(*panel.selected(), scripted[1].id());
    EXPECT_TRUE(all(colours(*row(2)), onSelection));
    const auto first = colours(*row(1));
    EXPECT_TRUE(std::all_of(first.begin() + 1, first.end(),
                            [&](const QColor& c) { return c == dark.color(QPalette::PlaceholderText); }));
}

TEST_F(SearchPanelViewTest, AHitOnAnUnpluggedDriveKeepsThePanelOpenAndWaitsForTheDrive) {
    // A drive added with no path is not mounted, so its hit cannot be opened now.
    const std::int64_t card = addDrive("Card", std::nullopt);
    const std::int64_t file = addFile(card, "Clips/sunset.mov");
    SearchPanelView panel(*model, onClose);
    watch(panel);
    showActive(panel);
    EXPECT_TRUE(panel.toastLabel().parentWidget()->isHidden());
    panel.searchField().setText(QStringLiteral("sunset"));
    settle(panel);
    ASSERT_EQ(panel.selected(), file);

    // Return on such a hit leaves the panel open, shows the toast naming the drive, queues a
    // pending open (not a reveal) for the drive, and sends nothing to the desktop.
    QTest::keyClick(&panel.searchField(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(panel.toastLabel().parentWidget()->isHidden());
    EXPECT_EQ(panel.toastLabel().text(), QString::fromUtf8("On Card \u2014 plug it in and I'll open it"));
    const auto pending = model->catalog().pendingOpens(card);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].file.id, file);
    EXPECT_FALSE(pending[0].reveal);
    EXPECT_TRUE(desktop->requests().empty());
}

// The hit says its drive was mounted when the search ran; it has gone since. The
// panel must not close on that old word: a scripted searcher hands it that stale hit.
TEST_F(SearchPanelViewTest, AStaleMountedHitWhoseDriveHasGoneKeepsThePanelOpen_ScriptedSearcher) {
    // The hit is taken while the drive is mounted, then the catalog marks it unmounted and the
    // model refreshes, so the hit's own flag is out of date.
    test::TempDirectory root("pebblenook-panel-drive");
    const std::int64_t card = addDrive("Card", root.path().string());
    const std::int64_t file = addFile(card, "sunset.mov");
    const SearchResult stale = hit(file);
    ASSERT_TRUE(stale.drive.isMounted);
    model->catalog().markUnmounted(card);
    model->refreshDrives();
    deliver();

    SearchPanelView panel(*model, onClose);
    watch(panel, [&](const std::string&, const std::optional<SearchFilters>&, std::stop_token) {
        return std::vector<SearchResult>{stale};
    });
    showActive(panel);
    panel.searchField().setText(QStringLiteral("sunset"));
    settle(panel);
    // The panel decides from the drive's current state, not the hit's copy: no close, one pending
    // open queued.
    QTest::keyClick(&panel.searchField(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(model->catalog().pendingOpens(card).size(), 1u);
}

TEST_F(SearchPanelViewTest, AHitOnAPresentDriveOpensAndClosesThePanel) {
    // A real file on disk under the drive's root, so the open can go through.
    test::TempDirectory root("pebblenook-panel-drive");
    std::filesystem::create_directories(root.path() / "Clips");
    std::ofstream(root.path() / "Clips" / "sunset.mov") << "x";
    const std::int64_t card = addDrive("Card", root.path().string());
    addFile(card, "Clips/sunset.mov");
    SearchPanelView panel(*model, onClose);
    watch(panel);
    showActive(panel);
    panel.searchField().setText(QStringLiteral("sunset"));
    settle(panel);
    // Return opens the file through the desktop with its full path on the drive, closes the panel
    // once, and queues nothing.
    QTest::keyClick(&panel.searchField(), Qt::Key_Return);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(desktop->requests(), std::vector<std::string>{"open " + (root.path() / "Clips/sunset.mov").string()});
    EXPECT_TRUE(model->catalog().pendingOpens(card).empty());

    // Escape also calls the close callback, bringing the count to 2.
    QTest::keyClick(&panel.searchField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

// Type, arrow, Return: the hit the arrows chose opens, whether the list or the field
// has the keyboard, for Return and the keypad's Enter alike.
TEST_F(SearchPanelViewTest, ReturnOpensTheHitTheArrowsChoseWhereverTheKeyboardIs) {
    // Two matching files, so Down has a second hit to move to.
    test::TempDirectory root("pebblenook-panel-drive");
    for (const char* name : {"sunset-1.mov", "sunset-2.mov"}) std::ofstream(root.path() / name) << "x";
    const std::int64_t card = addDrive("Card", root.path().string());
    addFile(card, "sunset-1.mov");
    addFile(card, "sunset-2.mov");
    const struct {
        Qt::Key key;
        bool backToField;
    } cases[] = {{Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Return, true}};
    // Each case uses a fresh panel; the desktop log accumulates across cases.
    for (const auto& c : cases) {
        SearchPanelView panel(*model, onClose);
        watch(panel);
        showActive(panel);
        QTest::keyClicks(&panel.searchField(), QStringLiteral("sunset"));
        settle(panel);
        ASSERT_EQ(panel.results().size(), 2u);
        // Down from the field moves focus into the list and selects results[1], since results[0]
        // was selected on arrival.
        QTest::keyClick(&panel.searchField(), Qt::Key_Down);
        ASSERT_TRUE(panel.list().hasFocus());
        const std::int64_t chosen = *panel.selected();
        EXPECT_EQ(chosen, panel.results()[1].id());
        if (c.backToField) panel.searchField().setFocus();
        const int closed = closes;
        // The key goes to whichever widget holds focus, so each case tests its own target.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(closes, closed + 1);
        const FileRecord file = model->catalog().file(chosen).value();
        EXPECT_EQ(desktop->requests().back(), "open " + (root.path() / file.path).string());
    }
    // Three cases, three opens: no key opened twice or leaked into another case.
    EXPECT_EQ(desktop->requests().size(), 3u) << "one open per Return";
}

// The hits say what their drives say now: plugged out and back in without typing again,
// and the walk's newly saved rows join them, the user's hit still chosen.
TEST_F(SearchPanelViewTest, TheHitsFollowTheirDrivesAndTheRowsAWalkSaves) {
    // The root directory exists, so the drive starts mounted, but the files themselves are not
    // created.
    test::TempDirectory root("pebblenook-panel-drive");
    const std::int64_t card = addDrive("Card", root.path().string());
    addFile(card, "sunset-1.mov");
    addFile(card, "sunset-2.mov");
    SearchPanelView panel(*model, onClose);
    watch(panel);
    showActive(panel);
    panel.searchField().setText(QStringLiteral("sunset"));
    settle(panel);
    ASSERT_EQ(panel.results().size(), 2u);
    QTest::keyClick(&panel.searchField(), Qt::Key_Down);
    const std::int64_t chosen = *panel.selected();
    // True when every current hit reports its drive mounted.
    const auto mounted = [&] {
        return std::all_of(panel.results().begin(), panel.results().end(),
                           [](const SearchResult& hit) { return hit.drive.isMounted; });
    };
    // Reads the mounted flag from the DriveChip inside the list's row 0, the drive header.
    const auto chipSaysPresent = [&] {
        return panel.list().itemWidget(panel.list().item(0))->findChild<DriveChip*>()->drive().isMounted;
    };
    ASSERT_TRUE(mounted());

    const Drive drive = model->catalog().drive(card).value();
    // The catalog is updated before the event is sent, so the model reads the new state when
    // handling it.
    model->catalog().markUnmounted(card);
    model->receive(DriveManager::Event{DriveManager::Unmounted{drive}});
    deliver();
    EXPECT_TRUE(std::none_of(panel.results().begin(), panel.results().end(),
                             [](const SearchResult& hit) { return hit.drive.isMounted; }));
    EXPECT_FALSE(chipSaysPresent());
    // The hits are updated in place: none report mounted, the chip follows, and the user's chosen
    // hit stays selected.
    EXPECT_EQ(panel.selected(), chosen);

    VolumeInfo volume;
    volume.url = root.path();
    volume.name = "Card";
    // Mounting again at the same root, then the Mounted event carrying the catalog's refreshed
    // drive record.
    model->catalog().markMounted(card, volume);
    model->receive(DriveManager::Event{DriveManager::Mounted{model->catalog().drive(card).value()}});
    deliver();
    EXPECT_TRUE(mounted());
    EXPECT_TRUE(chipSaysPresent());
    // The mount changes only flags on the existing hits; the search log still has a single entry.
    EXPECT_EQ(searched().size(), 1u) << "the drive's state needs no new search";

    // The walk saves a third match and says so.
    addFile(card, "sunset-3.mov");
    // Counts `started` from here on, to tell a visible search from a quiet refresh.
    QSignalSpy started(&panel.search(), &DebouncedSearch::started);
    IndexProgress progress;
    progress.driveId = card;
    // The Indexing event reports the drive and three files scanned and added; the third file is
    // already in the catalog.
    progress.scanned = progress.added = 3;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();
    settle(panel);
    // The refresh ran the same text again, found the third file, kept the chosen hit selected and
    // never emitted `started`.
    EXPECT_EQ(panel.results().size(), 3u);
    EXPECT_EQ(panel.selected(), chosen);
    EXPECT_EQ(searched(), (std::vector<std::string>{"sunset", "sunset"}));
    EXPECT_EQ(started.count(), 0) << "a refresh runs unseen, without the spinner";
}

TEST_F(SearchPanelViewTest, QuickLookFollowsTheSelectionAndFallsBackToTheStoredPreview) {
    // Only here.jpg is written to disk; gone.jpg exists in the catalog alone.
    test::TempDirectory root("pebblenook-panel-drive");
    std::ofstream(root.path() / "here.jpg") << "x";
    const std::int64_t card = addDrive("Card", root.path().string());
    const std::int64_t here = addFile(card, "here.jpg");
    const std::int64_t gone = addFile(card, "gone.jpg");
    // Sets pass_thumb on every file row; the expected preview path for the missing file depends on
    // it.
    model->catalog().pool().write([&](Connection& db) { db.execute("UPDATE files SET pass_thumb = 1"); });
    const std::vector<SearchResult> scripted{hit(here), hit(gone)};
    SearchPanelView panel(*model, onClose);
    watch(panel, [&](const std::string&, const std::optional<SearchFilters>&, std::stop_token) { return scripted; });
    showActive(panel);
    panel.searchField().setText(QStringLiteral("x"));
    settle(panel);
    const std::filesystem::path ownFile = root.path() / "here.jpg";
    const std::filesystem::path missing = root.path() / "gone.jpg";
    // QTRY_COMPARE polls while processing events, so QuickLook's items may update after the
    // selection does. With here.jpg selected, both entries are the files' own paths.
    QTRY_COMPARE(QuickLook::shared().items(), (std::vector<std::filesystem::path>{ownFile, missing}));
    EXPECT_EQ(QuickLook::shared().index(), 0u);

    // The selected file is gone from the disk: its stored preview stands in.
    QTest::keyClick(&panel.searchField(), Qt::Key_Down);
    const std::filesystem::path preview = model->catalog().paths().thumbURL(card, gone);
    QTRY_COMPARE(QuickLook::shared().items(), (std::vector<std::filesystem::path>{ownFile, preview}));
    EXPECT_EQ(QuickLook::shared().index(), 1u);

    // A new search unselects: nothing to preview.
    panel.searchField().setText(QStringLiteral("xy"));
    // Changing the text clears the selection at once, and QuickLook's items empty before the new
    // search settles.
    EXPECT_TRUE(QuickLook::shared().items().empty());
    settle(panel);
}

TEST_F(SearchPanelViewTest, ThePromptFitsTheFieldAtThePanelsSmallestSize) {
    SearchPanelView panel(*model, onClose);
    // At the panel's minimum size, after one event pass to lay it out.
    panel.resize(panel.minimumSize());
    panel.show();
    QCoreApplication::processEvents();
    const QLineEdit& field = panel.searchField();
    // Width the text gets: the contents rect minus a frame on each side and a 4-pixel margin.
    const int room = field.contentsRect().width() - 2 * field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    EXPECT_LE(QFontMetrics(field.font()).horizontalAdvance(field.placeholderText()), room)
        << field.placeholderText().toStdString();
}

// A long line of found text showed whole, widening its row past the panel: the list
// grew a sideways scroll bar. The line is cut with "…" at the row's edge.
TEST_F(SearchPanelViewTest, ALongFoundTextLineIsCutAtTheRowsEdge_ScriptedSearcher) {
    const std::int64_t a = addDrive("Alpha", std::nullopt);
    SearchResult found = hit(addFile(a, "manual.pdf"));
    // The reason text is "text: ", 40 x's, " Library Notes ", 300 dots and " Future developments",
    // far wider than the row at the minimum size.
    found.why = "text: " + std::string(40, 'x') + " Library Notes " + std::string(300, '.') + " Future developments";
    const std::vector<SearchResult> scripted{found};
    SearchPanelView panel(*model, onClose);
    watch(panel, [&](const std::string&, const std::optional<SearchFilters>&, std::stop_token) { return scripted; });
    panel.resize(panel.minimumSize());
    showActive(panel);
    panel.searchField().setText(QStringLiteral("notes"));
    settle(panel);
    QCoreApplication::processEvents();
    // One hit: row 0 is its drive header, row 1 the hit.
    ASSERT_EQ(panel.list().count(), 2);
    const auto* row = qobject_cast<ResultRowWidget*>(panel.list().itemWidget(panel.list().item(1)));
    ASSERT_TRUE(row && row->reasonLabel());
    const QLabel& reason = *row->reasonLabel();
    // No sideways scroll bar, the row ends within the viewport, the label ends in U+2026 and fits
    // its width, and the tooltip keeps the whole reason.
    EXPECT_FALSE(panel.list().horizontalScrollBar()->isVisible());
    EXPECT_LE(row->geometry().right(), panel.list().viewport()->width());
    EXPECT_TRUE(reason.text().endsWith(QChar(0x2026))) << reason.text().toStdString();
    EXPECT_LE(reason.fontMetrics().horizontalAdvance(reason.text()), reason.width());
    EXPECT_EQ(reason.toolTip(), QString::fromStdString(found.why));
}

TEST_F(SearchPanelViewTest, TheHintSaysSoWhenNoDriveIsCatalogued) {
    SearchPanelView panel(*model, onClose);
    panel.show();
    // With no drives the hint shows the no-drives line; adding one hides it.
    EXPECT_FALSE(panel.noDrivesLabel().isHidden());
    addDrive("Archive", std::nullopt);
    EXPECT_TRUE(panel.noDrivesLabel().isHidden());
}

TEST_F(SearchPanelViewTest, AnInitialQuerySearchesAsSoonAsThePanelShows) {
    const std::int64_t drive = addDrive("Archive", std::nullopt);
    addFile(drive, "interview.mov");
    // The third argument seeds the field; the panel waits until shown before searching.
    SearchPanelView panel(*model, onClose, QStringLiteral("interview"));
    watch(panel);
    EXPECT_FALSE(panel.search().busy());
    showActive(panel);
    // Showing focuses the field and starts the search; settle shows it ran once with the seeded
    // text.
    EXPECT_TRUE(panel.searchField().hasFocus());
    settle(panel);
    EXPECT_EQ(searched(), std::vector<std::string>{"interview"});
    EXPECT_EQ(panel.results().size(), 1u);

    // Shown again (the window hid in between), the caret goes back to the field.
    panel.list().setFocus();
    // panelShown() moves focus back to the field and keeps the results as they were.
    panel.panelShown();
    EXPECT_TRUE(panel.searchField().hasFocus());
    EXPECT_EQ(panel.results().size(), 1u);
}

} // namespace
