/*
 * Tests the menu filled for a search hit, opening a hit through the model, and the texts and
 * labels of a result row. Each test adds drive and file rows through the panel fixture and turns a
 * file into a hit. It then either fills a QMenu with ResultContextMenu::fill and reads or triggers
 * its actions, or builds a ResultRowWidget and reads its labels. Copy Path is checked for five
 * drives: one mounted, one mounted when its hit was made, a folder, a disk that is away and a
 * share that is away.
 */
#include "PanelModelFixture.hpp"

#include "Pebblenook/SearchViews/ResultContextMenu.hpp"
#include "Pebblenook/SearchViews/ResultRowText.hpp"
#include "Pebblenook/SearchViews/ResultRowWidget.hpp"
#include "PebblenookCore/Drives/UsualMountPoint.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>

#include <fstream>

using namespace pebblenook;
using namespace pebblenook::app;

namespace {

class ResultContextMenuTest : public test::PanelModelTest {
protected:
    // Separators read "-", so a whole menu compares as one list.
    static QStringList titles(QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions()) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    static QAction* action(QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions()) {
            if (a->text() == title) return a;
        }
        return nullptr;
    }
    // The clipboard is cleared first, so a text left from an earlier copy cannot pass for this
    // one; with no Copy Path action, a marker text comes back and fails the comparison.
    QString copied(const SearchResult& result) {
        QGuiApplication::clipboard()->clear();
        QMenu menu;
        ResultContextMenu::fill(menu, *model, result);
        QAction* copy = action(menu, QStringLiteral("Copy Path"));
        if (!copy) return QStringLiteral("<no Copy Path>");
        copy->trigger();
        return QGuiApplication::clipboard()->text();
    }
};

TEST_F(ResultContextMenuTest, TitlesSayWhatHappensNowOrWhenTheDriveIsBack) {
    // Three drive states: a mount path, nothing at all, and only a remote URL; each gets its own
    // pair of Open and Reveal titles.
    const std::int64_t plugged = addDrive("Card", std::string("/media/me/Card"));
    const std::int64_t away = addDrive("Shoebox", std::nullopt);
    const std::int64_t share = addDrive("NAS", std::nullopt, std::string("smb://nas/share"));
    const struct {
        std::int64_t drive;
        QStringList titles;
    } cases[] = {
        {plugged, {"Open", "Show in Folder", "-", "Copy Path"}},
        {away, {"Open when plugged in", "Reveal when plugged in", "-", "Copy Path"}},
        {share, {"Open when connected", "Reveal when connected", "-", "Copy Path"}},
    };
    for (const auto& c : cases) {
        QMenu menu;
        // Each case adds a fresh a.jpg on its own drive.
        ResultContextMenu::fill(menu, *model, hit(addFile(c.drive, "a.jpg")));
        EXPECT_EQ(titles(menu), c.titles) << c.drive;
    }
}

TEST_F(ResultContextMenuTest, CopyPathNamesWhereTheFileIsOrWillBeNeverAMadeUpFolder) {
    const std::int64_t card = addDrive("Card", std::string("/media/me/Card/"));
    const std::int64_t clip = addFile(card, "Clips/a.mov");
    // The hit is made while the drive is mounted, so it carries the mount path with its trailing
    // slash; the expected path still has a single slash at the join.
    const SearchResult mounted = hit(clip);
    EXPECT_EQ(copied(mounted), QStringLiteral("/media/me/Card/Clips/a.mov"));

    // Unplugged since the search: the mount path the hit carries still says where it was.
    model->catalog().markUnmounted(card);
    model->refreshDrives();
    deliver();
    EXPECT_EQ(copied(mounted), QStringLiteral("/media/me/Card/Clips/a.mov"));

    // A folder drive that is away: its folder.
    const std::int64_t music = model->catalog().pool().write([](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, folder_path) "
                   "VALUES ('fp-music', 'Music', 0, 0, 0, '/home/me/Music')");
        return db.lastInsertRowId();
    });
    model->refreshDrives();
    deliver();
    EXPECT_EQ(copied(hit(addFile(music, "Live/set.flac"))), QStringLiteral("/home/me/Music/Live/set.flac"));

    // A disk that is away: where the desktop mounts a disk of that name.
    const SearchResult away = hit(clip);
    ASSERT_FALSE(away.drive.mountPath);
    // The expected path is built from the current user's name, so it holds on any host that runs
    // the test.
    const auto user = UsualMountPoint::Surroundings::current().user;
    const QString text = copied(away);
    EXPECT_EQ(text, QString::fromStdString("/media/" + user + "/Card/Clips/a.mov"));
    // Copying also sets a toast naming the file.
    EXPECT_EQ(model->toast(), QStringLiteral("Copied the path of a.mov"));

    // A share that is away: where the desktop mounts it.
    const std::int64_t share = addDrive("Studio", std::nullopt, std::string("smb://nas/studio"));
    // The expected share path lies under the runtime folder, in a gvfs folder named from the URL's
    // server "nas" and share "studio".
    const auto runtime = UsualMountPoint::Surroundings::current().runtimeFolder;
    EXPECT_EQ(copied(hit(addFile(share, "b.mov"))),
              QString::fromStdString((runtime / "gvfs/smb-share:server=nas,share=studio/b.mov").string()));
}

TEST_F(ResultContextMenuTest, OpenFromTheMenuGoesToTheDesktopWhenTheFileIsThere) {
    test::TempDirectory root("pebblenook-menu-drive");
    // A real file on disk, so the open finds the file and goes to the desktop.
    std::ofstream(root.path() / "a.jpg") << "x";
    const std::int64_t card = addDrive("Card", root.path().string());
    const SearchResult result = hit(addFile(card, "a.jpg"));
    // With true as the second argument, the desktop records a "reveal" request rather than an
    // "open".
    EXPECT_EQ(model->openReporting(result, true), AppModel::OpenOutcome::opened);
    EXPECT_EQ(desktop->requests(), std::vector<std::string>{"reveal " + (root.path() / "a.jpg").string()});
    // Away: the open waits, and the toast says for what.
    const std::int64_t nas = addDrive("NAS", std::nullopt, std::string("smb://nas/share"));
    // With false and the share away, the open waits, and one pending open is recorded for that
    // drive.
    EXPECT_EQ(model->openReporting(hit(addFile(nas, "b.jpg")), false), AppModel::OpenOutcome::waiting);
    EXPECT_EQ(model->toast(), QString::fromUtf8("Connecting to NAS \u2014 it'll open when the share mounts"));
    EXPECT_EQ(model->catalog().pendingOpens(nas).size(), 1u);
}

TEST_F(ResultContextMenuTest, TheRowShowsWhereSizeDateLengthReasonAndFormat) {
    const std::int64_t card = addDrive("Card", std::nullopt);
    // The file fields are changed only on this hit in memory, not in the catalogue, so only the
    // row texts see them.
    SearchResult top = hit(addFile(card, "a.mov"));
    top.file.size = 1'500'000;
    top.file.modified = dateFromSeconds(1699963200);
    top.file.duration = 59.5;
    top.why = "said \"hello\"";
    top.mediaLine = "FX3 · 4K · 24p";
    EXPECT_EQ(ResultRowText::detailPieces(top).join(QLatin1Char('|')),
              QString::fromUtf8("Card|\u00B7|1.5 MB|\u00B7|Nov 14, 2023|\u00B7|1:00"));
    ResultRowWidget row(*model, top);
    EXPECT_EQ(row.nameLabel().text(), QStringLiteral("a.mov"));
    ASSERT_NE(row.reasonLabel(), nullptr);
    EXPECT_EQ(row.reasonLabel()->text(), QStringLiteral("said \"hello\""));
    ASSERT_NE(row.mediaLabel(), nullptr);
    EXPECT_EQ(row.mediaLabel()->toolTip(), QStringLiteral("Camera and format, read from the file."));
    // Names the freedesktop themes have (there is no "camera" or "video"): the symbol is drawn.
    for (const FileKind kind : {FileKind::image, FileKind::video}) {
        EXPECT_TRUE(QIcon::hasThemeIcon(ResultRowText::mediaSymbol(kind))) << ResultRowText::mediaSymbol(kind).toStdString();
    }
    EXPECT_EQ(ResultRowText::mediaSymbol(FileKind::image), QStringLiteral("camera-photo"));
    // Audio shares the generic video symbol.
    EXPECT_EQ(ResultRowText::mediaSymbol(FileKind::audio), QStringLiteral("video-x-generic"));
    const auto* symbol = row.findChild<QLabel*>(QStringLiteral("mediaSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());

    SearchResult nested = hit(addFile(card, "Clips/Day 1/b.mov"));
    nested.file.duration = 0;
    EXPECT_EQ(ResultRowText::detailPieces(nested).size(), 5);
    // where is the folder part of the path without the file name.
    EXPECT_EQ(ResultRowText::where(nested), QStringLiteral("Clips/Day 1"));

    // Empty, "filename" and "filter" give no reason, while "Filename" with a capital does, so the
    // match is case-sensitive.
    for (const char* quiet : {"", "filename", "filter"}) {
        nested.why = quiet;
        EXPECT_FALSE(ResultRowText::reason(nested)) << quiet;
    }
    nested.why = "Filename";
    EXPECT_EQ(ResultRowText::reason(nested), QStringLiteral("Filename"));

    FileRecord folder = nested.file;
    folder.isDir = true;
    EXPECT_EQ(ResultRowText::size(folder), QStringLiteral("Folder"));
    FileRecord package = nested.file;
    package.pkg = 1;
    package.size = 0;
    EXPECT_EQ(ResultRowText::size(package), QStringLiteral("Size pending"));
    package.size = 2'000;
    EXPECT_EQ(ResultRowText::size(package), QStringLiteral("2 KB"));
}

} // namespace
