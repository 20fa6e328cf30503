/*
 * Exercises the library window against a real model. The tests cover the debounced search (a 150
 * ms wait that tests end with endWaits), dropping an answer from a replaced search, blank text,
 * result filters and an environment preset. They also cover which page the detail column shows,
 * keyboard travel into the results, the remove-drive question, the subtitle, the widths of the
 * sidebar, header and path bar at the least window size, toasts, the settings link, the top bar
 * and the empty state. watch() wraps the real searcher so that every call is logged with its text,
 * filters and stop token, and settle() ends the wait and hands over the answer.
 */
#include "LibraryModelFixture.hpp"

#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/DriveRow.hpp"
#include "Pebblenook/LibraryView/DriveSidebar.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/SharedViews/ElidedLabel.hpp"
#include "Pebblenook/LibraryView/EmptyLibrary.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/LibraryView/PathBar.hpp"
#include "Pebblenook/LibraryView/DriveHeader.hpp"
#include "Pebblenook/LibraryView/RemoveDriveDialog.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/SharedViews/ToastView.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PeopleViews/PeoplePage.hpp"
#include "Pebblenook/SearchViews/DebouncedSearch.hpp"
#include "Pebblenook/SearchViews/ResultsGrid.hpp"
#include "Pebblenook/SelectsViews/DuplicatesView.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <future>
#include <mutex>

using namespace pebblenook;
using namespace pebblenook::app;

namespace {

// Every search the view asks for, as the searcher receives it.
struct SearchLog {
    // The stop token is kept so a test can later ask whether this call was told to stop.
    struct Call {
        std::string text;
        std::optional<SearchFilters> filters;
        std::stop_token stop;
    };
    // The search function runs while the GUI thread keeps going; the gated test waits in qWaitFor
    // while a search is blocked. So every access takes this lock.
    std::mutex lock;
    std::vector<Call> calls;

    std::size_t count() {
        std::lock_guard guard(lock);
        return calls.size();
    }
    // Returns a copy made under the lock; at() throws std::out_of_range for an index past the
    // calls logged so far.
    Call at(std::size_t i) {
        std::lock_guard guard(lock);
        return calls.at(i);
    }
};

class LibraryViewTest : public test::LibraryModelTest {
protected:
    // The view's searches go to the real searcher and are written down on the way.
    void watch(LibraryView& view) {
        // The log is captured as a shared pointer copy, and the searcher by reference to the
        // model's, so the logged call forwards to the same searcher the view would use.
        view.search().setFunction([log = log, &searcher = model->searcher()](const std::string& text,
                                                                             const std::optional<SearchFilters>& filters,
                                                                             std::stop_token stop) {
            {
                std::lock_guard guard(log->lock);
                log->calls.push_back({text, filters, stop});
            }
            // Forwarded unchanged, so the results are real catalogue results for the same text,
            // filters and token.
            return searcher.search(text, filters, stop);
        });
    }
    // The search's delay ends at the test's word, not the clock's, and its answer is handed over.
    void settle(LibraryView& view) {
        // Ending the wait by hand makes timing independent of the clock; deliver() then hands the
        // answer to the view, and busy() must be false afterwards.
        view.search().endWaits();
        deliver();
        EXPECT_FALSE(view.search().busy());
    }
    // Keeps the results' order, so comparisons also check ranking.
    static std::vector<std::string> names(const std::vector<SearchResult>& results) {
        std::vector<std::string> out;
        for (const SearchResult& r : results) out.push_back(r.file.name);
        return out;
    }

    std::shared_ptr<SearchLog> log = std::make_shared<SearchLog>();
};

TEST_F(LibraryViewTest, TwoKeystrokesWithinTheDelayRunOneSearchForTheTrimmedText) {
    const std::int64_t drive = addDrive(stored("Archive"));
    addFile(drive, "photos/apple.jpg");
    addFile(drive, "photos/pear.jpg");
    LibraryView view(*model);
    watch(view);
    view.show();
    EXPECT_EQ(view.search().delay(), std::chrono::milliseconds(150));

    // No event runs between the keystrokes, so the delay cannot end in between.
    QTest::keyClicks(&view.searchField(), QStringLiteral(" ap "));
    EXPECT_EQ(view.query(), QStringLiteral(" ap "));
    EXPECT_TRUE(view.search().busy());
    EXPECT_EQ(log->count(), 0u);
    // The results page shows as soon as there is text, before any search has run.
    EXPECT_EQ(view.detailPage(), &view.resultsView());

    settle(view);
    ASSERT_EQ(log->count(), 1u);
    // " ap " is trimmed to "ap", which matches apple.jpg but not pear.jpg.
    EXPECT_EQ(log->at(0).text, "ap");
    // The default filter sends no filters at all.
    EXPECT_FALSE(log->at(0).filters.has_value());
    EXPECT_EQ(names(view.results()), std::vector<std::string>{"apple.jpg"});
}

TEST_F(LibraryViewTest, ASupersededSlowSearchNeverShowsItsResults_GatedSearcher) {
    const std::int64_t drive = addDrive(stored("Archive"));
    addFile(drive, "apple.jpg");
    addFile(drive, "apricot.jpg");
    LibraryView view(*model);
    view.show();
    // The first search waits at a gate until the second one has published.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // The first call to arrive blocks on the shared future until the gate opens; later calls go
    // straight to the searcher.
    view.search().setFunction([log = log, opened, &searcher = model->searcher()](
                                  const std::string& text, const std::optional<SearchFilters>& filters,
                                  std::stop_token stop) {
        bool first = false;
        {
            std::lock_guard guard(log->lock);
            first = log->calls.empty();
            log->calls.push_back({text, filters, stop});
        }
        if (first) opened.wait();
        return searcher.search(text, filters, stop);
    });

    view.searchField().setText(QStringLiteral("apple"));
    view.search().endWaits();
    // The bounds only keep a broken build from hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->count() == 1u; }, 60'000));
    view.searchField().setText(QStringLiteral("apricot"));
    view.search().endWaits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.results().empty(); }, 60'000));
    EXPECT_EQ(names(view.results()), std::vector<std::string>{"apricot.jpg"});
    // The replaced search was told to stop.
    EXPECT_TRUE(log->at(0).stop.stop_requested());

    // Opening the gate lets the first search return its "apple" answer late; the results must
    // still be apricot's.
    gate->set_value();
    deliver();
    QCoreApplication::processEvents();
    EXPECT_EQ(names(view.results()), std::vector<std::string>{"apricot.jpg"});
    // Releasing the gate must not start any further search.
    EXPECT_EQ(log->count(), 2u);
}

TEST_F(LibraryViewTest, BlankTextShowsThePageOfTheModelAndSearchesNothing) {
    const std::int64_t drive = addDrive(stored("Archive"));
    addFile(drive, "apple.jpg");
    LibraryView view(*model);
    watch(view);
    view.show();
    view.searchField().setText(QStringLiteral("apple"));
    settle(view);
    ASSERT_EQ(view.results().size(), 1u);

    // Spaces and a tab count as blank: no search starts, the results empty and the drive page
    // returns.
    view.searchField().setText(QStringLiteral(" \t "));
    EXPECT_FALSE(view.search().busy());
    EXPECT_TRUE(view.results().empty());
    ASSERT_NE(qobject_cast<DrivePage*>(view.detailPage()), nullptr);
    // Line breaks are no blanks: such a text is searched.
    view.searchField().setText(QStringLiteral("\n"));
    EXPECT_TRUE(view.search().busy());
    settle(view);
    EXPECT_EQ(log->count(), 2u);
}

TEST_F(LibraryViewTest, AFilterSearchesAgainOnlyWhileTextIsTyped) {
    const std::int64_t drive = addDrive(stored("Archive"));
    addFile(drive, "harbour.mov");
    addFile(drive, "harbour.pdf");
    LibraryView view(*model);
    watch(view);
    view.show();
    ResultFilter videos;
    videos.kind = ResultFilter::Kind::video;
    // A filter with no text in the field starts no search.
    view.setFilter(videos);
    EXPECT_FALSE(view.search().busy());
    EXPECT_EQ(log->count(), 0u);

    view.searchField().setText(QStringLiteral("harbour"));
    settle(view);
    ASSERT_EQ(log->count(), 1u);
    ASSERT_TRUE(log->at(0).filters.has_value());
    // A video filter reaches the searcher as a set of kinds holding only FileKind::video, so
    // harbour.pdf is left out.
    EXPECT_EQ(log->at(0).filters->kinds, std::set<FileKind>{FileKind::video});
    EXPECT_EQ(names(view.results()), std::vector<std::string>{"harbour.mov"});

    // The same filter again changes nothing; the bar's change searches again.
    view.setFilter(videos);
    EXPECT_FALSE(view.search().busy());
    // The results bar reports a change to the default filter; the view adopts it, and because text
    // is typed it searches again with no filters, matching both files.
    Q_EMIT view.resultsView().filterChanged(ResultFilter());
    EXPECT_EQ(view.filter(), ResultFilter());
    EXPECT_EQ(view.resultsView().filter(), ResultFilter());
    settle(view);
    ASSERT_EQ(log->count(), 2u);
    EXPECT_FALSE(log->at(1).filters.has_value());
    EXPECT_EQ(view.results().size(), 2u);
}

TEST_F(LibraryViewTest, APresetFilterFromTheEnvironmentAndAnInitialQuerySearchTogether) {
    addDrive(stored("Archive"));
    const std::int64_t travel = addDrive(stored("Travel"));
    addFile(travel, "beach.mov");
    // The preset names the drive by its name; the view has to turn "Travel" into that drive's id.
    test::ScopedEnvironment preset("PEBBLENOOK_RESULT_FILTER", "kind=video; drive=Travel");
    LibraryView view(*model, QStringLiteral("beach"));
    watch(view);
    // Before show() the preset is not applied yet; it takes effect when the view is shown.
    EXPECT_EQ(view.filter(), ResultFilter());
    view.show();
    EXPECT_EQ(view.filter().place, ResultFilter::Place::drive(travel));
    EXPECT_EQ(view.searchField().text(), QStringLiteral("beach"));
    settle(view);
    ASSERT_EQ(log->count(), 1u);
    ASSERT_TRUE(log->at(0).filters.has_value());
    EXPECT_EQ(log->at(0).filters->kinds, std::set<FileKind>{FileKind::video});
    // Both parts of the preset reach the same search as the initial query "beach".
    EXPECT_EQ(log->at(0).filters->driveIds, std::set<std::int64_t>{travel});
    EXPECT_EQ(names(view.results()), std::vector<std::string>{"beach.mov"});
}

TEST_F(LibraryViewTest, TheDetailColumnFollowsTheQueryThenTheModelsPage) {
    LibraryView view(*model);
    view.show();
    // With no drives at all, the detail column shows the empty state.
    EXPECT_NE(qobject_cast<EmptyLibrary*>(view.detailPage()), nullptr);

    const std::int64_t archive = addDrive(stored("Archive"));
    const std::int64_t travel = addDrive(stored("Travel"));
    model->setSelectedDriveId(archive);
    auto* page = qobject_cast<DrivePage*>(view.detailPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->driveId(), archive);
    // A changed record of the same drive keeps its page.
    model->catalog().updateDrive(archive, DriveChanges{.name = "Archive 2"});
    model->refreshDrives();
    deliver();
    EXPECT_EQ(view.detailPage(), page);
    model->setSelectedDriveId(travel);
    ASSERT_NE(qobject_cast<DrivePage*>(view.detailPage()), nullptr);
    EXPECT_NE(view.detailPage(), page);
    EXPECT_EQ(qobject_cast<DrivePage*>(view.detailPage())->driveId(), travel);

    model->openDuplicates();
    EXPECT_NE(qobject_cast<DuplicatesView*>(view.detailPage()), nullptr);
    // Any text puts the results in front; clearing the field brings back whatever page the model
    // had open, here duplicates.
    view.searchField().setText(QStringLiteral("x"));
    EXPECT_EQ(view.detailPage(), &view.resultsView());
    view.searchField().clear();
    EXPECT_NE(qobject_cast<DuplicatesView*>(view.detailPage()), nullptr);

    model->openPeople();
    EXPECT_NE(qobject_cast<PeoplePage*>(view.detailPage()), nullptr);
    // A selected id that names no drive shows the empty state.
    model->setSelectedDriveId(travel + 100);
    EXPECT_NE(qobject_cast<EmptyLibrary*>(view.detailPage()), nullptr);
}

// Type, Down into the results, move, Return: the hit moved to opens, in the list as in
// the grid (its drive is away, so the open waits for it).
TEST_F(LibraryViewTest, DownFromTheFieldEntersTheResultsAndReturnOpensTheChosenHitInBothLayouts) {
    // Card is stored unmounted, so opening one of its files is queued as a pending open instead of
    // being carried out.
    const std::int64_t card = addDrive(stored("Card", false));
    addFile(card, "sunset-1.jpg");
    addFile(card, "sunset-2.jpg");
    const struct {
        const char* layout;
        Qt::Key move;
    } cases[] = {{"list", Qt::Key_Down}, {"grid", Qt::Key_Right}};
    for (const auto& c : cases) {
        // The variable forces the results layout for this pass only and is restored at the end of
        // the loop body.
        test::ScopedEnvironment forced(ResultsGrid::layoutVariable, c.layout);
        LibraryView view(*model);
        watch(view);
        view.show();
        view.activateWindow();
        // Key clicks need the window to be active for focus to land in the field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.searchField().setFocus();
        QTest::keyClicks(&view.searchField(), QStringLiteral("sunset"));
        settle(view);
        ASSERT_EQ(view.results().size(), 2u);

        // Down leaves the field for a widget inside the results view and selects the first hit.
        QTest::keyClick(&view.searchField(), Qt::Key_Down);
        QWidget* results = QApplication::focusWidget();
        ASSERT_NE(results, &view.searchField()) << c.layout;
        ASSERT_TRUE(view.resultsView().isAncestorOf(results)) << c.layout;
        EXPECT_EQ(view.resultsView().selected(), view.results()[0].id()) << c.layout;
        QTest::keyClick(results, c.move);
        const std::int64_t chosen = view.results()[1].id();
        EXPECT_EQ(view.resultsView().selected(), chosen) << c.layout;
        QTest::keyClick(results, Qt::Key_Return);
        // The Return press must queue exactly one open on the unmounted drive, for the hit moved
        // to.
        const auto pending = model->catalog().pendingOpens(card);
        ASSERT_EQ(pending.size(), 1u) << c.layout;
        EXPECT_EQ(pending[0].file.id, chosen) << c.layout;
        // The queued open is cleared so the next layout's pass starts with none pending.
        model->catalog().clearPendingOpen(chosen);
    }
}

TEST_F(LibraryViewTest, TheRemoveQuestionNamesTheDriveAndOnlyRemoveRemovesIt) {
    const std::int64_t music = addDrive([] {
        auto d = stored("Music");
        // A drive with a folder path and one with a remote address get different explanations in
        // the question.
        d.folderPath = "/home/me/Music";
        return d;
    }());
    const std::int64_t nas = addDrive([] {
        auto d = stored("NAS");
        d.remoteURL = "smb://nas/share";
        return d;
    }());
    LibraryView view(*model);
    view.show();
    EXPECT_EQ(view.removeDialog(), nullptr);

    model->setSelectedDriveId(music);
    model->confirmRemoveSelected();
    RemoveDriveDialog* dialog = view.removeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->text(), QString::fromUtf8("Remove \u201CMusic\u201D from Pebblenook?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("Its catalog and thumbnails are deleted from this computer. The folder itself is not touched."));
    // Escape cancels: the dialog closes, the model drops the question and both drives remain.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(model->confirmRemove());
    EXPECT_EQ(model->drives().size(), 2u);

    const Drive share = model->drives().at(1);
    ASSERT_EQ(share.id, nas);
    // Asking again while the dialog exists reuses it and changes its text for the remote drive.
    model->setConfirmRemove(share);
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("Its catalog and thumbnails are deleted from this computer. Nothing on the drive is "
                             "touched, and Pebblenook won't offer to catalog it again. To bring it back, use Add "
                             "Folder or Disk."));
    // The model withdrawing the question closes it.
    model->setConfirmRemove(std::nullopt);
    EXPECT_FALSE(dialog->isVisible());

    // Remove takes the drive out of the catalogue with its previews.
    const auto thumbs = model->catalog().paths().thumbURL(nas, addFile(nas, "clip.mov")).parent_path();
    std::filesystem::create_directories(thumbs);
    model->setConfirmRemove(share);
    // Only the Remove button deletes; after delivery the NAS row and its thumbnail folder are gone
    // and Music remains.
    dialog->removeButton().click();
    deliver();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(model->confirmRemove());
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_EQ(model->drives().front().id, music);
    EXPECT_FALSE(model->catalog().drive(nas).has_value());
    EXPECT_FALSE(std::filesystem::exists(thumbs));
    // With no drive given, the title is an empty string.
    EXPECT_EQ(RemoveDriveDialog::title(std::nullopt), QString());
}

TEST_F(LibraryViewTest, TheSubtitleFollowsTheDriveAndFolderTheResultsAndThePeoplePage) {
    const std::int64_t drive = addDrive(stored("Studio"));
    addFile(drive, "Clips/sunset.mov");
    LibraryView view(*model);
    watch(view);
    // The spy is attached before show() so it also sees the first subtitle.
    QSignalSpy changes(&view, &LibraryView::subtitleChanged);
    view.show();
    deliver();
    auto* page = qobject_cast<DrivePage*>(view.detailPage());
    ASSERT_NE(page, nullptr);
    // The subtitle reads the folder path with a leading "/" and the drive name after an em dash;
    // the drive's top folder is just "/".
    EXPECT_EQ(view.subtitle(), QString::fromUtf8("/ — Studio"));
    page->state().setFolder("Clips");
    EXPECT_EQ(view.subtitle(), QString::fromUtf8("/Clips — Studio"));
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().at(0).toString(), QString::fromUtf8("/Clips — Studio"));

    view.searchField().setText("sunset");
    settle(view);
    // While a search is shown the subtitle counts the hits instead, "1 result" here.
    EXPECT_EQ(view.subtitle(), "1 result");
    // Clearing the field ends the search and its selection with it.
    ASSERT_EQ(view.results().size(), 1u);
    view.resultsView().setSelected(view.results().front().id());
    view.searchField().clear();
    EXPECT_EQ(view.subtitle(), QString::fromUtf8("/Clips — Studio"));
    EXPECT_EQ(view.resultsView().selected(), std::nullopt);

    model->openPeople();
    EXPECT_EQ(view.subtitle(), "People");
    model->openDuplicates();
    // The duplicates page has an empty subtitle.
    EXPECT_EQ(view.subtitle(), "");
}

// At the window's least width the sidebar gave up its own: the count was cut
// ("7,09"), the work mark hidden and a long name cut off without an ellipsis.
TEST_F(LibraryViewTest, AtTheWindowsLeastWidthTheSidebarKeepsItsWidthAndElidesLongNames) {
    const QString longName = QStringLiteral("Holiday Photos From The Long Summer Trip To The Coast");
    addDrive([&] {
        auto d = stored(longName.toStdString());
        // 7090 files display as "7,090" under the English locale the fixture sets.
        d.fileCount = 7090;
        return d;
    }());
    LibraryView view(*model);
    // The height is 30 below the least allowed; only the width matters here.
    view.resize(app::PebblenookApp::libraryMinWidth, app::PebblenookApp::libraryMinHeight - 30);
    view.show();
    deliver();
    QCoreApplication::processEvents();
    EXPECT_GE(view.sidebar().width(), LibraryView::sidebarMinimumWidth);
    app::DriveRow* row = view.sidebar().rowWidget(0);
    ASSERT_NE(row, nullptr);
    QLabel* count = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        // The count label is found by its formatted text, so this relies on the pinned locale.
        if (label->text() == QStringLiteral("7,090")) count = label;
    }
    ASSERT_NE(count, nullptr);
    EXPECT_GE(count->width(), count->sizeHint().width()) << "the count is cut";
    auto* mark = row->findChild<app::DriveWorkMark*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_GE(mark->width(), mark->sizeHint().width());
    auto* name = row->findChild<app::ElidedLabel*>();
    ASSERT_NE(name, nullptr);
    // U+2026 is the ellipsis; the full name moves to the tool tip.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(name->toolTip(), longName);
    // The cut name must end at or before the count's left edge.
    EXPECT_LE(name->geometry().right(), count->geometry().left());
    EXPECT_EQ(row->name(), longName);
}

// At 1280 px the drive's title read "TRAVELDI…" with hundreds of pixels free beside it:
// the label was given the width of its hint, which rounded the text's width to the
// nearest pixel, and down for these names.
TEST_F(LibraryViewTest, TheDrivePagesTitleIsCutOnlyWhenTheRoomRunsOut) {
    // Each pass adds another drive and builds a fresh 1280 x 800 view with that drive selected.
    for (const char* name : {"TRAVELDISK", "Studio", "Card", "Archive 2024", "Holiday Photos", "WD_Elements_2TB"}) {
        const std::int64_t drive = addDrive(stored(name));
        model->setSelectedDriveId(drive);
        LibraryView view(*model);
        view.resize(1280, 800);
        view.show();
        deliver();
        QCoreApplication::processEvents();
        auto* page = qobject_cast<DrivePage*>(view.detailPage());
        ASSERT_NE(page, nullptr) << name;
        const ElidedLabel& title = static_cast<const ElidedLabel&>(page->header().nameLabel());
        EXPECT_EQ(title.text().toStdString(), name);
        // cut() false means the label shows the name whole, and its tool tip stays empty when
        // nothing is cut.
        EXPECT_FALSE(title.cut()) << name;
        EXPECT_TRUE(title.toolTip().isEmpty()) << name;
    }
    // A name longer than the room is still cut, with an ellipsis, and leaves the rename button whole.
    const QString longName = QStringLiteral("Travel Disk With A Name Far Longer Than Any Header Could Ever Hold In One Line");
    model->setSelectedDriveId(addDrive(stored(longName.toStdString())));
    LibraryView view(*model);
    view.resize(app::PebblenookApp::libraryMinWidth, app::PebblenookApp::libraryMinHeight);
    view.show();
    deliver();
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DrivePage*>(view.detailPage());
    ASSERT_NE(page, nullptr);
    const ElidedLabel& title = static_cast<const ElidedLabel&>(page->header().nameLabel());
    EXPECT_TRUE(title.text().endsWith(QChar(0x2026))) << title.text().toStdString();
    EXPECT_EQ(title.toolTip(), longName);
    const QPushButton& rename = page->header().renameButton();
    // The title's right edge must not pass the rename button's left edge, and the button keeps at
    // least its hinted width.
    EXPECT_LE(title.mapTo(page, title.rect().topRight()).x(), rename.mapTo(page, QPoint(0, 0)).x());
    EXPECT_GE(rename.width(), rename.sizeHint().width());
}

// At the window's least width the path bar showed the drive's long name and scrolled
// the current folder out of sight.
TEST_F(LibraryViewTest, AtTheWindowsLeastWidthThePathBarKeepsTheCurrentFolderInView) {
    const std::int64_t drive =
        addDrive(stored("Holiday Photos From The Long Summer Trip To The Coast And Back Again"));
    addFile(drive, "Clips/2024/Day 1 at the lighthouse/sunset.mov");
    model->setSelectedDriveId(drive);
    LibraryView view(*model);
    view.resize(app::PebblenookApp::libraryMinWidth, app::PebblenookApp::libraryMinHeight);
    view.show();
    deliver();
    auto* page = qobject_cast<DrivePage*>(view.detailPage());
    ASSERT_NE(page, nullptr);
    const auto lastCrumbShows = [&] {
        const std::vector<QToolButton*>& crumbs = page->pathBar().crumbButtons();
        if (crumbs.empty()) return false;
        const QToolButton* last = crumbs.back();
        // The crumb's grandparent is taken as the visible area, and the check requires the crumb's
        // whole rectangle inside it.
        QWidget* viewport = last->parentWidget()->parentWidget();
        const QRect shown(last->mapTo(viewport, QPoint(0, 0)), last->size());
        return viewport->rect().contains(shown);
    };
    // The folders go deepest first, then shallowest, then in between, so the bar must scroll both
    // ways.
    for (const std::string folder : {"Clips/2024/Day 1 at the lighthouse", "Clips", "Clips/2024"}) {
        page->state().setFolder(folder);
        deliver();
        QCoreApplication::processEvents();
        // A second pass lets work posted during the first pass, such as scrolling after a
        // relayout, run too.
        QCoreApplication::processEvents();
        // The last crumb shows the folder's last path component, for example "2024" for
        // "Clips/2024".
        EXPECT_EQ(page->pathBar().crumbButtons().back()->text().toStdString(), folder.substr(folder.rfind('/') + 1));
        EXPECT_TRUE(lastCrumbShows()) << folder;
    }
    // And when the window narrows under a page already shown.
    view.resize(1280, 800);
    QCoreApplication::processEvents();
    view.resize(app::PebblenookApp::libraryMinWidth, app::PebblenookApp::libraryMinHeight);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastCrumbShows());
}

TEST_F(LibraryViewTest, AToastShowsInTheWindowWhereTheActionWasTaken) {
    LibraryView library(*model);
    library.resize(800, 500);
    library.show();
    QWidget selects;
    selects.resize(500, 300);
    // The toast is parented to the selects window, which owns and deletes it.
    auto* selectsToast = new ToastView(*model, selects);
    selects.show();
    // The toast goes to whichever window is active, and the library's own toast stays hidden.
    QApplication::setActiveWindow(&selects);
    model->showToast(QStringLiteral("Added to Selects"));
    EXPECT_FALSE(selectsToast->isHidden());
    EXPECT_TRUE(library.toastView().isHidden()) << "not behind, in the library window";

    QApplication::setActiveWindow(&library);
    model->showToast(QStringLiteral("Travel ejected — still searchable"));
    EXPECT_FALSE(library.toastView().isHidden());
    // With none of the windows active (the application in the background) the library says it.
    QApplication::setActiveWindow(nullptr);
    model->showToast(QStringLiteral("Card plugged in — updating pebble"));
    EXPECT_FALSE(library.toastView().isHidden());
    EXPECT_EQ(library.toastView().text(), QStringLiteral("Card plugged in — updating pebble"));
}

TEST_F(LibraryViewTest, TheToastShowsTheModelsMessageUntilItsTimeIsUp) {
    LibraryView view(*model);
    view.resize(800, 500);
    view.show();
    EXPECT_TRUE(view.toastView().isHidden());
    const std::size_t before = delayed.size();
    model->showToast(QStringLiteral("Travel ejected — still searchable"));
    EXPECT_FALSE(view.toastView().isHidden());
    EXPECT_EQ(view.toastView().text(), QStringLiteral("Travel ejected — still searchable"));
    // Showing a toast records one delayed action of 3500 ms through the fixture's hook; nothing
    // hides the toast until the test runs that action.
    ASSERT_EQ(delayed.size(), before + 1);
    EXPECT_EQ(delayed.back().first, std::chrono::milliseconds(3500));
    // Resting 16 points above the bottom, centred.
    QTRY_COMPARE(view.toastView().geometry().bottom() + 1, view.height() - ToastView::bottomGap);
    EXPECT_NEAR(view.toastView().geometry().center().x(), view.width() / 2, 1);

    // Running the recorded action clears the model's toast, and the view then hides it.
    delayed.back().second();
    EXPECT_FALSE(model->toast());
    QTRY_VERIFY(view.toastView().isHidden());

    // The window resized while the toast comes in: it comes to rest at the new bottom.
    model->showToast(QStringLiteral("Added to Selects"));
    // The resize happens while the toast is still moving in, so its resting place must follow the
    // new size.
    view.resize(1000, 650);
    QTRY_COMPARE(view.toastView().geometry().bottom() + 1, view.height() - ToastView::bottomGap);
    EXPECT_NEAR(view.toastView().geometry().center().x(), view.width() / 2, 1);
}

TEST_F(LibraryViewTest, TheSidebarsSettingsLinkReachesTheWindow) {
    LibraryView view(*model);
    view.show();
    QSignalSpy settings(&view, &LibraryView::settingsRequested);
    view.sidebar().settingsButton().click();
    EXPECT_EQ(settings.count(), 1);
}

TEST_F(LibraryViewTest, TheTopBarHidesOnceTheWindowTakesItsControls) {
    LibraryView view(*model);
    view.show();
    QWidget toolbar;
    auto* bar = view.searchField().parentWidget();
    ASSERT_NE(bar, nullptr);
    view.searchField().setParent(&toolbar);
    EXPECT_TRUE(bar->isVisible());
    // The bar stays visible while it still holds the status pill, and hides only once both
    // controls have moved out.
    view.statusPill().setParent(&toolbar);
    EXPECT_FALSE(bar->isVisible());
    // The field still drives the search from its new place.
    view.searchField().setText(QStringLiteral("x"));
    EXPECT_EQ(view.query(), QStringLiteral("x"));
}

// Opened addresses, caught by the desktop-services hook instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every address handed to open() is appended here, in order.
    QList<QUrl> urls;
public Q_SLOTS:
    // Must be a slot: the desktop-services hook calls it by the name "open".
    void open(const QUrl& url) { urls << url; }
};

TEST_F(LibraryViewTest, TheEmptyStateOffersAddingAndTheHelpPage) {
    LibraryView view(*model);
    view.show();
    auto* empty = qobject_cast<EmptyLibrary*>(view.detailPage());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->addButton().text(), QString::fromUtf8("Add Folder or Disk\u2026"));
    EXPECT_EQ(empty->helpButton().text(), QStringLiteral("How Pebblenook works"));

    UrlCatcher catcher;
    // The handler is registered only around the click and removed straight after, so later tests
    // open no addresses through it.
    QDesktopServices::setUrlHandler(Help::url().scheme(), &catcher, "open");
    empty->helpButton().click();
    QDesktopServices::unsetUrlHandler(Help::url().scheme());
    EXPECT_EQ(catcher.urls, QList<QUrl>{Help::url()});

    // Whatever the model asks with, cancelling changes nothing.
    QStringList asked;
    QTimer cancel;
    // The click opens a modal and blocks in its event loop; this timer fires inside that loop
    // every 20 ms and closes whatever modal is up, recording its title.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked << modal->windowTitle();
            modal->close();
        }
    });
    cancel.start(20);
    empty->addButton().click();
    cancel.stop();
    deliver();
    EXPECT_TRUE(model->drives().empty());
    // After cancelling, no drive was added and the empty state is still the same page object.
    EXPECT_EQ(view.detailPage(), empty);
}

// A wrapped line centred in its column once showed only the middle of its first lines.
TEST_F(LibraryViewTest, TheEmptyStatesDescriptionShowsWhole) {
    LibraryView view(*model);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    auto* empty = qobject_cast<EmptyLibrary*>(view.detailPage());
    ASSERT_NE(empty, nullptr);
    const auto labels = empty->findChildren<QLabel*>();
    // The description is found as the empty state's first label with word wrap on.
    const auto description = std::find_if(labels.begin(), labels.end(), [](QLabel* label) { return label->wordWrap(); });
    ASSERT_NE(description, labels.end());
    // The label must be at least as tall as its text needs at its current width, so no wrapped
    // line is clipped.
    EXPECT_GE((*description)->height(), (*description)->heightForWidth((*description)->width()));
}

} // namespace

#include "LibraryViewTests.moc"
