/*
 * Checks the selects window in two layers. First, SelectsView and SelectRow text helpers are
 * called directly: totals, confirmation titles, unplugged-drive counts, notices and timecode. Then
 * a SelectsView is built on an AppModel with a recording workspace and two drives, "Away"
 * unplugged and "Here" mounted. Selects are added through the catalog, and showing the view loads
 * them, so each widget test shows the view, waits for reads and processes events before looking at
 * rows. Edits made through row widgets are checked against both model->selects() and the catalog
 * after reloadSelects().
 */
#include "AppModel/AppModelFixture.hpp"
#include "AppSupport/TestWindows.hpp"

#include "AppSupport/RecordingWorkspace.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Pebblenook/SelectsViews/SelectRow.hpp"
#include "Pebblenook/SelectsViews/SelectsListModel.hpp"
#include "Pebblenook/SelectsViews/SelectsView.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <fstream>
#include <functional>
#include <sstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using app::AppModel;
using app::SelectRow;
using app::SelectsView;

// Reads the whole file in binary mode, so the exported bytes are compared exactly as they were
// written.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Select select(std::int64_t driveId, double tIn, double tOut) {
    Select s;
    s.driveId = driveId;
    s.tIn = tIn;
    s.tOut = tOut;
    return s;
}

Drive drive(std::int64_t id, bool mounted) {
    Drive d;
    d.id = id;
    d.isMounted = mounted;
    return d;
}

// The lengths are 10 + 20.4 + 35 = 65.4 s, which reads "1:05" with the fraction dropped. An out
// point before the in point counts as zero, and a count of one takes the singular form.
TEST(SelectsTexts, TotalsCountTheSelectsAndAddTheirLengths) {
    EXPECT_EQ(SelectsView::totalsText({select(1, 0, 10), select(1, 5, 25.4), select(1, 0, 35)}), "3 selects · 1:05");
    EXPECT_EQ(SelectsView::totalsText({select(1, 0, 10)}), "1 select · 0:10");
    EXPECT_EQ(SelectsView::totalsText({select(1, 9, 4)}), "1 select · 0:00") << "an out point before the in point adds nothing";
    EXPECT_EQ(SelectsView::confirmTitle(1), "Remove this select?");
    EXPECT_EQ(SelectsView::confirmTitle(4), "Remove all 4 selects?");
}

// Drives are counted, not selects: two selects on drive 1 count once. Drive 9 is absent from the
// list and counts as unplugged, while the mounted drive 2 counts for nothing.
TEST(SelectsTexts, TheNoticeCountsDrivesNotSelectsAndRemovedDrivesAsUnplugged) {
    const std::vector<Drive> drives = {drive(1, false), drive(2, true)};
    EXPECT_EQ(SelectsView::unpluggedDrives({select(1, 0, 1), select(1, 0, 1), select(2, 0, 1)}, drives), 1);
    EXPECT_EQ(SelectsView::unpluggedDrives({select(2, 0, 1), select(9, 0, 1)}, drives), 1);
    EXPECT_EQ(SelectsView::unpluggedDrives({select(2, 0, 1)}, drives), 0);
    EXPECT_EQ(SelectsView::offlineNotice(1), "· clips on 1 unplugged drive import as offline media and relink when plugged in");
    EXPECT_EQ(SelectsView::offlineNotice(2), "· clips on 2 unplugged drives import as offline media and relink when plugged in");
}

// At 1/25 s per frame, a start of 90000 frames is one hour, so 2 s adds 50 frames and reads
// 01:00:02:00. At 1001/30000, 60.06 s is exactly 1800 frames; drop-frame skips labels ;00 and ;01
// at the minute, so the semicolon form ends in ;02. A frameValue of 0 gives the placeholder.
TEST(SelectsTexts, RowsShowTheClipsSourceTimecode) {
    ClipMedia pal;
    pal.frameValue = 1;
    pal.frameScale = 25;
    pal.tcStartFrames = 90000;
    EXPECT_EQ(SelectRow::tc(2.0, pal), "01:00:02:00");
    ClipMedia ntsc;
    ntsc.frameValue = 1001;
    ntsc.frameScale = 30000;
    ntsc.dropFrame = true;
    EXPECT_EQ(SelectRow::tc(60.06, ntsc), "00:01:00;02");
    ClipMedia broken;
    broken.frameValue = 0;
    EXPECT_EQ(SelectRow::tc(1, broken), "--:--:--:--");
}

class SelectsViewTest : public AppModelTest {
protected:
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SelectsView> view;
    std::int64_t away = 0;
    std::int64_t here = 0;

    // Both drives start unmounted in the catalog. Only "Here" is set mounted by SQL, and
    // refreshDrives publishes that state before the view is built.
    void SetUp() override {
        AppModel::Options chosen = options(true);
        chosen.workspace = workspace;
        model = makeModel(chosen);
        away = addDrive(model->catalog(), "Away");
        here = addDrive(model->catalog(), "Here");
        model->catalog().pool().write([&](Connection& db) {
            db.execute("UPDATE drives SET is_mounted = 1 WHERE id = ?", {here});
            return 0;
        });
        model->refreshDrives();
        view = std::make_unique<SelectsView>(*model);
        view->resize(760, 480);
    }

    // The view goes first, and outstanding reads are finished while the model still exists.
    void TearDown() override {
        view.reset();
        model->waitForReads();
    }

    // Each select gets its own file, an in point of 0 s, an out point of 10 s and its name as the
    // note. The view is then shown so that the rows are loaded.
    void addSelects(const std::vector<std::pair<std::string, std::int64_t>>& clips) {
        for (const auto& [note, driveId] : clips) {
            const std::int64_t file = addFile(model->catalog(), driveId, note + ".mov");
            model->catalog().addSelect(file, 0, 10, note, ClipMedia());
        }
        show();
    }

    void show() {
        view->show();  // reloads the selects
        // The reads and the event pass that follow let the rows and their index widgets exist
        // before any test looks for them.
        model->waitForReads();
        QCoreApplication::processEvents();
    }

    std::vector<std::string> notes() const {
        std::vector<std::string> notes;
        for (const Select& select : model->selects()) notes.push_back(select.note);
        return notes;
    }

    QString label(const char* name) const { return view->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    bool labelShown(const char* name) const {
        return view->findChild<QLabel*>(QString::fromLatin1(name))->isVisibleTo(view.get());
    }

    QToolButton* exportButton() const {
        for (auto* button : view->findChildren<QToolButton*>()) {
            if (button->text() == "Export") return button;
        }
        return nullptr;
    }

    QPushButton* button(const QString& text) const {
        for (auto* button : view->findChildren<QPushButton*>()) {
            if (button->text() == text) return button;
        }
        return nullptr;
    }
};

// isVisibleTo checks visibility relative to the view. Only the "No selects yet" label should be
// shown, with neither the list nor Remove All.
TEST_F(SelectsViewTest, AnEmptyListShowsOnlyTheEmptyState) {
    show();
    EXPECT_FALSE(view->list()->isVisibleTo(view.get()));
    EXPECT_FALSE(button("Remove All…")->isVisibleTo(view.get()));
    bool emptyShown = false;
    for (auto* label : view->findChildren<QLabel*>()) {
        if (label->text() == "No selects yet") emptyShown = label->isVisibleTo(view.get());
    }
    EXPECT_TRUE(emptyShown);
}

TEST_F(SelectsViewTest, TheFooterTotalsTheSelectsAndNamesTheUnpluggedDrives) {
    // Three selects of 10 s each total 0:30. Both "Away" selects count as one unplugged drive.
    addSelects({{"A", away}, {"B", away}, {"C", here}});
    EXPECT_TRUE(view->list()->isVisibleTo(view.get()));
    EXPECT_EQ(label("totals"), "3 selects · 0:30");
    ASSERT_TRUE(labelShown("notice"));
    EXPECT_EQ(label("notice"), "· clips on 1 unplugged drive import as offline media and relink when plugged in");
    // The notice keeps a gap after the totals: "0:30 · clips", not "0:30· clips".
    const auto* totals = view->findChild<QLabel*>(QStringLiteral("totals"));
    const auto* notice = view->findChild<QLabel*>(QStringLiteral("notice"));
    EXPECT_GE(notice->geometry().left() - totals->geometry().right(), SelectsView::footerSpacing);

    // Removing a row changes the footer at once, without a confirmation.
    auto* remove = view->list()->indexWidget(view->list()->model()->index(0, 0))->findChild<QToolButton*>("remove");
    // The row's remove button takes the select out of the model and the catalog at once, and the
    // totals follow.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(notes(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(label("totals"), "2 selects · 0:20");
    EXPECT_EQ(model->catalog().selects().size(), 2u);
}

TEST_F(SelectsViewTest, EveryDrivePluggedInShowsNoNotice) {
    addSelects({{"C", here}});
    EXPECT_FALSE(labelShown("notice"));
    EXPECT_EQ(label("totals"), "1 select · 0:10");
}

// The row widget writes the name; what is drawn beneath it is the selection alone.
TEST_F(SelectsViewTest, ARowsNameIsWrittenOnceNotAgainUnderTheRow) {
    // The delegate paints row 0, unselected, into a white 300×64 image. Any pixel with lightness
    // below 160 counts as ink, and there must be none.
    addSelects({{"A", away}});
    QListView* list = view->list();
    const QModelIndex index = list->model()->index(0, 0);
    QImage painted(300, 64, QImage::Format_ARGB32);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = painted.rect();
    option.widget = list;
    option.state &= ~QStyle::State_Selected;
    list->itemDelegate()->paint(&painter, option, index);
    painter.end();
    int ink = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            if (painted.pixelColor(x, y).lightness() < 160) ++ink;
        }
    }
    EXPECT_EQ(ink, 0) << "text drawn beneath the row widget";
}

// The view asks for the clip window through the model, knowing nothing of the application.
TEST_F(SelectsViewTest, ARowsOpenButtonAsksForTheClipWindowAtItsInPoint) {
    test::TestWindows windows;
    model->setWindows(&windows);
    addSelects({{"A", away}});
    auto* open = view->findChild<QToolButton*>(QStringLiteral("open"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(model->selects().size(), 1u);
    using Marker = std::pair<std::int64_t, std::optional<double>>;
    // The recorded marker is the select's file id and its in point, which addSelects set to 0.
    EXPECT_EQ(windows.markers, (std::vector<Marker>{{model->selects().front().fileId, 0.0}}));
    // The windows object is cleared before the local TestWindows goes out of scope.
    model->setWindows(nullptr);
}

TEST_F(SelectsViewTest, DraggingTheFirstSelectToTheEndStoresTheNewOrder) {
    addSelects({{"A", here}, {"B", here}, {"C", here}});
    QListView* list = view->list();
    std::unique_ptr<QMimeData> dragged(list->model()->mimeData({list->model()->index(0, 0)}));
    // Dropped in the empty space below the last row.
    const QPoint below(list->viewport()->width() / 2, list->viewport()->height() - 2);
    QDragEnterEvent enter(below, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(below, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    ASSERT_TRUE(move.isAccepted()) << "the list takes the dragged rows";
    QDropEvent drop(below, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QCoreApplication::processEvents();
    EXPECT_EQ(notes(), (std::vector<std::string>{"B", "C", "A"}));

    // Reloading from the catalog proves that the new order was written, not just shown.
    model->reloadSelects();
    model->waitForReads();
    EXPECT_EQ(notes(), (std::vector<std::string>{"B", "C", "A"})) << "the order was stored";
}

TEST_F(SelectsViewTest, ANoteIsStoredOnReturnOnly) {
    addSelects({{"A", here}});
    auto* note = view->list()->indexWidget(view->list()->model()->index(0, 0))->findChild<QLineEdit*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->placeholderText(), "Add a note");
    // setText alone stores nothing; only Return writes the note. The field is found again
    // afterwards because the reload rebuilds the rows.
    note->setText("typed only");
    model->reloadSelects();
    model->waitForReads();
    EXPECT_EQ(notes(), std::vector<std::string>{"A"});

    note = view->list()->indexWidget(view->list()->model()->index(0, 0))->findChild<QLineEdit*>();
    note->setText("the good take");
    QTest::keyClick(note, Qt::Key_Return);
    model->reloadSelects();
    model->waitForReads();
    EXPECT_EQ(notes(), std::vector<std::string>{"the good take"});
}

// Every row is made again when any select or the drive list changes: a note being
// typed, not yet stored, stays in its field with the keyboard and the caret.
TEST_F(SelectsViewTest, ANoteBeingTypedSurvivesChangesToOtherSelectsAndTheDrives) {
    addSelects({{"A", here}, {"B", away}});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto noteOf = [&](int row) {
        return view->list()->indexWidget(view->list()->model()->index(row, 0))->findChild<QLineEdit*>();
    };
    noteOf(0)->setFocus();
    noteOf(0)->end(false);
    QTest::keyClicks(noteOf(0), QStringLiteral(" take two"));
    noteOf(0)->cursorBackward(false, 4);

    const auto changes = std::vector<std::pair<const char*, std::function<void()>>>{
        {"another select's note", [&] { model->setSelectNote(model->selects()[1].id, QStringLiteral("better")); }},
        {"the drives", [&] {
             model->catalog().pool().write([&](Connection& db) {
                 db.execute("UPDATE drives SET is_mounted = 1 WHERE id = ?", {away});
                 return 0;
             });
             model->refreshDrives();
         }},
    };
    for (const auto& [what, change] : changes) {
        change();
        model->waitForReads();
        QCoreApplication::processEvents();
        QLineEdit* note = noteOf(0);
        EXPECT_EQ(note->text(), QStringLiteral("A take two")) << what;
        EXPECT_TRUE(note->hasFocus()) << what;
        EXPECT_EQ(note->cursorPosition(), 6) << what;
    }
    EXPECT_EQ(notes(), (std::vector<std::string>{"A", "better"})) << "typed, not stored";
    EXPECT_EQ(noteOf(1)->text(), QStringLiteral("better"));
    QTest::keyClick(noteOf(0), Qt::Key_Return);
    model->reloadSelects();
    model->waitForReads();
    EXPECT_EQ(notes(), (std::vector<std::string>{"A take two", "better"}));
}

// Closing the window takes its rows off screen: a note typed without Return, which
// the export and the next start never see, is not shown as kept when it opens again.
TEST_F(SelectsViewTest, ANoteTypedWithoutReturnIsGoneWhenTheWindowOpensAgain) {
    // "B" is stored with Return, while "A" is only typed. After the window closes and is shown
    // again, "A" must fall back to its stored note.
    addSelects({{"A", here}, {"B", here}});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto noteOf = [&](int row) {
        return view->list()->indexWidget(view->list()->model()->index(row, 0))->findChild<QLineEdit*>();
    };
    noteOf(1)->setFocus();
    noteOf(1)->end(false);
    QTest::keyClicks(noteOf(1), QStringLiteral(" stored"));
    QTest::keyClick(noteOf(1), Qt::Key_Return);
    noteOf(0)->setFocus();
    noteOf(0)->end(false);
    QTest::keyClicks(noteOf(0), QStringLiteral(" typed only"));

    view->close();
    QCoreApplication::processEvents();
    show();
    EXPECT_EQ(noteOf(0)->text(), QStringLiteral("A"));
    EXPECT_EQ(noteOf(1)->text(), QStringLiteral("B stored"));
    EXPECT_EQ(notes(), (std::vector<std::string>{"A", "B stored"}));
}

TEST_F(SelectsViewTest, RemoveAllAsksFirstAndClearsOnlyWhenConfirmed) {
    addSelects({{"A", here}, {"B", away}});
    QTest::mouseClick(button("Remove All…"), Qt::LeftButton);
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    // confirmClear is true while the box is open, and Cancel leaves both selects in place.
    EXPECT_TRUE(view->confirmClear());
    EXPECT_EQ(box->text(), "Remove all 2 selects?");
    EXPECT_EQ(box->informativeText(), "The clips themselves are not touched.");
    box->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selects().size(), 2u);

    QTest::mouseClick(button("Remove All…"), Qt::LeftButton);
    box = nullptr;
    // The first box may still be a child of the view, so the visible one is picked.
    for (auto* candidate : view->findChildren<QMessageBox*>()) {
        if (candidate->isVisible()) box = candidate;
    }
    ASSERT_NE(box, nullptr);
    for (auto* choice : box->buttons()) {
        if (choice->text() == "Remove All") choice->click();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->selects().empty());
    EXPECT_TRUE(model->catalog().selects().empty());
    EXPECT_FALSE(view->list()->isVisibleTo(view.get()));
}

TEST_F(SelectsViewTest, TheEditorButtonShowsOnlyWhileAHandlerForFCPXMLIsRegistered) {
    // Every XDG path points into the test directory, so only the files written below define MIME
    // types and handlers. With none yet, the editor button is hidden.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir.path() / "xdg-data").c_str()};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (dir.path() / "no-system-data").c_str()};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str()};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (dir.path() / "no-system-config").c_str()};
    addSelects({{"A", here}});
    EXPECT_FALSE(button("Open in Editor")->isVisibleTo(view.get()));
    EXPECT_TRUE(exportButton()->isVisibleTo(view.get())) << "Export is always there";

    // A glob for *.fcpxml, a desktop entry and a MIME cache line linking the two register a
    // handler. Hiding and showing the view makes it look again.
    dir.write("xdg-data/mime/globs2", "50:application/x-fcpxml:*.fcpxml\n");
    dir.write("xdg-data/applications/editor.desktop", "[Desktop Entry]\n");
    dir.write("xdg-data/applications/mimeinfo.cache", "[MIME Cache]\napplication/x-fcpxml=editor.desktop;\n");
    view->hide();
    show();
    EXPECT_TRUE(button("Open in Editor")->isVisibleTo(view.get()));
}

class SelectsExportTest : public SelectsViewTest {
protected:
    // Runs the Export menu's item and answers the save dialog with `target`.
    void exportThroughTheDialog(const QString& item, const fs::path& target) {
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->windowTitle().startsWith("Export Selects — ")) << dialog->windowTitle().toStdString();
            dialog->selectFile(QString::fromStdString(target.string()));
            QMetaObject::invokeMethod(dialog, "accept");
            answered = true;
        });
        ASSERT_NE(exportButton(), nullptr);
        for (QAction* action : exportButton()->menu()->actions()) {
            if (action->text() == item) action->trigger();
        }
        EXPECT_TRUE(answered);
    }
};

// The whole file is parsed without error. Its first start element must be fcpxml with version
// 1.10, and the toast reports both selects.
TEST_F(SelectsExportTest, AnFCPXMLExportParsesAsVersion110) {
    addSelects({{"A", here}, {"B", away}});
    const fs::path target = dir.path() / "chosen.fcpxml";
    exportThroughTheDialog("Final Cut Pro / DaVinci Resolve (FCPXML)…", target);
    QXmlStreamReader xml(QByteArray::fromStdString(contents(target)));
    QString root, version;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && root.isEmpty()) {
            root = xml.name().toString();
            version = xml.attributes().value("version").toString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "fcpxml");
    EXPECT_EQ(version, "1.10");
    EXPECT_EQ(model->toast(), "Exported 2 selects");
}

TEST_F(SelectsExportTest, AnEDLExportBeginsWithItsTitleLine) {
    addSelects({{"A", here}});
    const fs::path target = dir.path() / "chosen.edl";
    exportThroughTheDialog("EDL (CMX 3600)…", target);
    // Besides the title line, the workspace must have recorded exactly one request, which reveals
    // the written file.
    EXPECT_TRUE(contents(target).starts_with("TITLE: PEBBLENOOK SELECTS ")) << contents(target);
    EXPECT_EQ(workspace->requests, std::vector<std::string>{"reveal " + target.string()});
}

} // namespace
} // namespace pebblenook::test
