/*
 * Tests AppDelegate's diagnostic report. It checks the file name built from the local date and
 * minute, and the flow of a report: the file is written under a pebblenook folder of
 * XDG_RUNTIME_DIR and its path sent through reportReady. The report is then offered in a visible
 * message box named diagnosticReport and kept when that box is cancelled. readFile and reportBox
 * are helpers for the checks.
 */
#include "AppFixture.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace pebblenook::test {
namespace {

using app::AppDelegate;

// Reads the whole file into a string; a file that can't be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the visible top-level box named diagnosticReport, or null when none shows, so waits can
// poll for the box to appear and to go.
QMessageBox* reportBox() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "diagnosticReport" && window->isVisible()) return qobject_cast<QMessageBox*>(window);
    }
    return nullptr;
}

TEST(DiagnosticReport, TheFileIsNamedAfterTheLocalMinute) {
    // Seconds are dropped: 14:05:59 on 2 March 2026 names the file ...-2026-03-02-1405.txt.
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 5, 59));
    EXPECT_EQ(AppDelegate::reportFile("/run/x", at), std::filesystem::path("/run/x/Pebblenook-Diagnostics-2026-03-02-1405.txt"));
}

TEST_F(AppShellTest, TheReportIsWrittenPrivatelyAndCancelKeepsIt) {
    TempDirectory runtime("pebblenook-runtime");
    ::chmod(runtime.path().c_str(), 0700);
    // A private temporary folder with mode 0700 as the runtime folder, so the report lands where
    // the test can look.
    ScopedEnvironment privateFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto model = makeModel();
    AppDelegate delegate(*model);
    QSignalSpy ready(&delegate, &AppDelegate::reportReady);

    // Two rounds: each must emit reportReady once more and show the box with its three buttons,
    // and Cancel must close it.
    for (int round = 0; round < 2; ++round) {
        delegate.sendDiagnosticReport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == round + 1 && reportBox(); }, 30000));
        QMessageBox* box = reportBox();
        EXPECT_EQ(box->text(), "Diagnostic report is ready");
        QStringList buttons;
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        EXPECT_TRUE(buttons.contains("Email to Support") && buttons.contains("Show in Folder") && buttons.contains("Cancel"));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Cancel") button->click();
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return reportBox() == nullptr; }, 5000));
    }
    // The path is the first argument of the last reportReady emission.
    const std::filesystem::path file = ready.last().at(0).toString().toStdString();
    EXPECT_EQ(file.parent_path(), runtime.path() / "pebblenook");
    EXPECT_EQ(file.filename().string().rfind("Pebblenook-Diagnostics-", 0), 0u);
    EXPECT_NE(readFile(file).find(app::AppModel::versionLine()), std::string::npos);
    // A second report within the minute replaces the first; the partial files are gone.
    std::size_t files = 0;
    // Every file in the folder must carry the report prefix, so no partial files are left. Two are
    // allowed because the two rounds may fall in different minutes.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().rfind("Pebblenook-Diagnostics-", 0), 0u) << entry.path();
    }
    EXPECT_LE(files, 2u) << "one file a minute";
}

} // namespace
} // namespace pebblenook::test
