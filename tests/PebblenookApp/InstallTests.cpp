// Installing the application: `cmake --install` into a folder of the test's own,
// and the Debian package CPack makes, installed with apt-get and started once.
#include "XServer.hpp"

#include "Support/TempDirectory.hpp"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

// The application id names the desktop entry, the metainfo file and every icon file both tests
// look for.
constexpr const char* appId = "app.pebblenook.Pebblenook";
// Each size needs a PNG under hicolor of exactly size by size pixels, with an alpha channel.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// code is the exit code, or -1 when the program crashed or was killed for not ending; output holds
// both channels merged.
struct ToolRun {
    int code = -1;
    std::string output;
};

// Runs a program to its end (at most ten minutes), its two outputs merged.
ToolRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // After the ten-minute limit the process is killed and waited for again, so it has ended
    // before the result is returned.
    if (!process.waitForFinished(600'000)) {
        process.kill();
        process.waitForFinished();
        return {-1, "did not end"};
    }
    // A crash gives -1 rather than whatever exitCode holds, so a check against 0 fails.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll().toStdString()};
}

// An unopened file streams nothing, so a missing file reads as an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// findExecutable searches PATH; an empty result means the tool is not there.
bool installed(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

TEST(Install, IntoAFolderPutsTheProgramItsEntryIconAndMetainfoInPlace) {
    // Without the validators the test is skipped rather than failed.
    for (const char* tool : {"desktop-file-validate", "appstreamcli"}) {
        if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDirectory dir("pebblenook-install");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With DESTDIR set, cmake --install copies the files into the temporary folder under the /usr
    // prefix, which is why the checks below look in dir/usr.
    environment.insert("DESTDIR", QString::fromStdString(dir.path().string()));
    const ToolRun install = run(PEBBLENOOK_CMAKE, {"--install", PEBBLENOOK_BUILD_DIR, "--prefix", "/usr"}, environment);
    ASSERT_EQ(install.code, 0) << install.output;
    const fs::path usr = dir.path() / "usr";

    const fs::path program = usr / "bin" / "pebblenook";
    ASSERT_TRUE(fs::is_regular_file(program));
    // access with X_OK checks that the current user may run the installed program.
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);

    const fs::path entry = usr / "share/applications" / (std::string(appId) + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    const ToolRun entryCheck = run("desktop-file-validate", {QString::fromStdString(entry.string())});
    EXPECT_EQ(entryCheck.code, 0) << entryCheck.output;
    // desktop-file-validate can print hints while still exiting with 0, so the output must also be
    // empty.
    EXPECT_EQ(entryCheck.output, "") << "no warnings or hints either";
    const std::string entryText = readFile(entry);
    // The surrounding newlines make each check match a whole line of the entry.
    EXPECT_NE(entryText.find("\nExec=pebblenook\n"), std::string::npos) << entryText;
    EXPECT_NE(entryText.find(std::string("\nIcon=") + appId + "\n"), std::string::npos) << entryText;

    const fs::path metainfo = usr / "share/metainfo" / (std::string(appId) + ".metainfo.xml");
    ASSERT_TRUE(fs::exists(metainfo));
    const ToolRun metainfoCheck = run("appstreamcli", {"validate", "--no-net", "--pedantic", QString::fromStdString(metainfo.string())});
    EXPECT_EQ(metainfoCheck.code, 0) << metainfoCheck.output;
    // Warnings are printed with "W:" and do not change the exit code, so the text is searched for
    // them as well.
    EXPECT_EQ(metainfoCheck.output.find("W:"), std::string::npos) << metainfoCheck.output;
    // The launchable element must name the desktop entry's id, linking the metainfo to the entry
    // installed above.
    EXPECT_NE(readFile(metainfo).find(std::string("<launchable type=\"desktop-id\">") + appId + ".desktop"),
              std::string::npos);

    const fs::path icons = usr / "share/icons/hicolor";
    EXPECT_TRUE(fs::exists(icons / "scalable/apps" / (std::string(appId) + ".svg")));
    for (const int size : iconSizes) {
        const auto name = std::to_string(size) + "x" + std::to_string(size);
        // A missing PNG loads as a null image of size 0 by 0, so it fails the size check.
        const QImage icon(QString::fromStdString((icons / name / "apps" / (std::string(appId) + ".png")).string()));
        EXPECT_EQ(icon.size(), QSize(size, size)) << name;
        EXPECT_TRUE(icon.hasAlphaChannel()) << name;
    }
}

// Holds a lock of the machine's: two test runs on one machine never install the
// package at the same time.
class MachineLock {
public:
    // O_CLOEXEC keeps the descriptor out of the child processes this test starts. flock with
    // LOCK_EX waits until any other holder lets go. If open fails, no lock is taken and the test
    // goes on.
    MachineLock() : fd_(::open("/run/lock/pebblenook-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    // Closing the descriptor releases the flock lock.
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

TEST(Install, TheDebianPackageInstallsWithItsDependenciesAndStarts) {
    // apt-get install needs root, so other users skip.
    if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    for (const char* tool : {"apt-get", "dpkg-query", "dpkg-shlibdeps", "xdotool"}) {
        if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XServer server(XServer::Display::anyFree);
    if (server.absent()) GTEST_SKIP() << "no X server: " << *server.absent();
    // The lock is taken before the installed-package check, so that check never sees another run's
    // package partway through.
    MachineLock machine;
    // A copy someone installed is theirs: the test neither replaces nor removes it.
    if (run("dpkg-query", {"-W", "-f=${Status}", "pebblenook"}).output.find("ok installed") != std::string::npos) {
        GTEST_SKIP() << "a pebblenook package is installed already";
    }

    TempDirectory dir("pebblenook-package");
    // -B puts the .deb into the temporary folder, using the build's own CPack configuration.
    const ToolRun pack = run(PEBBLENOOK_CPACK, {"-G", "DEB", "-B", QString::fromStdString(dir.path().string()), "--config",
                                           QString(PEBBLENOOK_BUILD_DIR) + "/CPackConfig.cmake"});
    ASSERT_EQ(pack.code, 0) << pack.output;
    fs::path package;
    // If several .deb files are there, the one the directory iteration yields last is used.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".deb") package = entry.path();
    }
    ASSERT_FALSE(package.empty()) << pack.output;
    // rfind from position 0 returns 0 only when the name begins with pebblenook_.
    EXPECT_EQ(package.filename().string().rfind("pebblenook_", 0), 0u) << package;

    // Declared before the install, Removal's destructor runs apt-get remove on every way out of
    // the test, including a failed ASSERT below.
    struct Removal {
        ~Removal() { run("apt-get", {"remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "pebblenook"}); }
    } removal;
    // DPkg::Lock::Timeout=300 makes apt-get wait up to 300 s for the dpkg lock instead of failing
    // at once.
    const ToolRun install = run("apt-get", {"install", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=300",
                                        QString::fromStdString(package.string())});
    ASSERT_EQ(install.code, 0) << install.output;
    const std::string depends = run("dpkg-query", {"-W", "-f=${Depends}", "pebblenook"}).output;
    // libqt6widgets6 is expected in Depends, found by dpkg-shlibdeps.
    EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << "found by dpkg-shlibdeps: " << depends;
    // What office previews and clip playback need comes with the package, recommends or not.
    for (const char* needed : {"tesseract-ocr-eng", "libgsf-bin", "gstreamer1.0-plugins-good", "gstreamer1.0-libav"}) {
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    }
    // dpkg-query -L prints one path per line, so matching file plus a newline avoids matching a
    // longer path that begins the same way.
    const std::string files = run("dpkg-query", {"-L", "pebblenook"}).output;
    for (const std::string& file : {std::string("/usr/bin/pebblenook"), "/usr/share/applications/" + std::string(appId) + ".desktop",
                                    "/usr/share/metainfo/" + std::string(appId) + ".metainfo.xml",
                                    "/usr/share/icons/hicolor/48x48/apps/" + std::string(appId) + ".png"}) {
        EXPECT_NE(files.find(file + "\n"), std::string::npos) << file << " in\n" << files;
    }

    // The installed program starts once on the desktop and quits in order.
    fs::create_directories(dir.path() / "runtime");
    ::chmod((dir.path() / "runtime").c_str(), 0700);
    // The program gets its own catalog, config and runtime folders; the runtime folder was made
    // 0700 just above.
    QProcessEnvironment environment = server.session();
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString((dir.path() / "root").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir.path() / "runtime").string()));
    environment.remove("PEBBLENOOK_SNAPSHOT");
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start("/usr/bin/pebblenook", {});
    // Waits up to 120 s for a visible window titled exactly Pebblenook.
    const bool shown = QTest::qWaitFor([&] {
        const auto found = runTool("xdotool", {"search", "--onlyvisible", "--name", "^Pebblenook$"}, server.session());
        return found && !found->empty();
    }, 120'000);
    // A process that already ended has no id: kill(0) would end this test program, and the
    // test runner with it.
    if (const pid_t pid = pid_t(application.processId()); pid > 0) ::kill(pid, SIGTERM);
    // The program gets 60 s to quit after SIGTERM before it is killed.
    const bool ended = application.waitForFinished(60'000);
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    // Standard error is read only after the process ended, then attached to both expectations.
    const std::string errors = application.readAllStandardError().toStdString();
    EXPECT_TRUE(shown) << errors;
    // A clean quit means the program ended on its own within the limit, exited normally and
    // returned 0.
    EXPECT_TRUE(ended && application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0) << errors;
}

} // namespace
} // namespace pebblenook::test
