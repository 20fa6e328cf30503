// The diagnostic report and launch at login: the delegate's dealings with the desktop.
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/HandOff.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/AutostartEntry.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace pebblenook::app {

namespace {

// Through a new file beside the target and a rename, so a reader never sees half a report.
void writeAtomically(const std::filesystem::path& file, const std::string& text) {
    // The partial file is created in the private temporary folder; the loop retries a write cut
    // short by a signal and carries on after short writes until every byte is out. A write that
    // returns 0 is treated as a failure, so the loop cannot spin forever.
    auto partial = platform::PrivateTempFolder::createFile("pn-report-");
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = ::write(partial.fd.get(), data, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            std::filesystem::remove(partial.path);
            throw std::system_error(errno, std::generic_category(), "writing the report");
        }
        data += wrote;
        left -= std::size_t(wrote);
    }
    // The descriptor is closed before the rename, so the renamed file holds everything that was
    // written.
    partial.fd.reset();
    // The rename replaces a report already at that name, such as one made earlier in the same
    // minute, because the stamp stops at minutes.
    std::filesystem::rename(partial.path, file);
}

} // namespace

std::filesystem::path AppDelegate::reportFile(const std::filesystem::path& folder, const QDateTime& at) {
    // The hours are on a 24-hour clock and every field is zero-padded, so the names of one folder
    // sort by time.
    const QString stamp = at.toString(QStringLiteral("yyyy-MM-dd-HHmm"));
    return folder / ("Pebblenook-Diagnostics-" + stamp.toStdString() + ".txt");
}

void AppDelegate::sendDiagnosticReport() {
    // A guarded pointer, because the delegate may be gone by the time the worker's result comes
    // back to the main thread.
    QPointer<AppDelegate> self = this;
    auto* diagnostics = &model_.diagnostics();
    HandOff::give([&] {
        // The diagnostics pointer, the shared catalog and the version line are all taken on the
        // main thread. Building the report then runs on a pool thread, so the menu returns at
        // once.
        QThreadPool::globalInstance()->start([self, diagnostics, catalog = model_.sharedCatalog(), app = AppModel::versionLine()] {
            const auto taken = HandOff::take();
            const std::string text = diagnostics->report(*catalog, app);
            std::filesystem::path file;
            // A failure in naming or writing is swallowed, so the user still gets the offer.
            // `file` is then empty or names a file that was not written.
            try {
                file = reportFile(platform::PrivateTempFolder::path(), QDateTime::currentDateTime());
                writeAtomically(file, text);
            } catch (const std::exception&) {
                // The offer still follows; the file manager then shows what there is.
            }
            HandOff::give([&] {
                // The application object lives on the main thread, so the lambda is queued there
                // from the pool thread. Both the signal and the message box must run on that
                // thread.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [self, file] {
                    const auto taken = HandOff::take();
                    if (!self) return;
                    Q_EMIT self->reportReady(QString::fromStdString(file.string()));
                    self->offerReport(file);
                });
            });
        });
    });
}

void AppDelegate::offerReport(const std::filesystem::path& file) {
    // The box has no parent and deletes itself when it closes. It is opened window-modal to the
    // application with open(), not exec(), so this returns at once.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pebblenook"),
                                QStringLiteral("Diagnostic report is ready"));
    box->setObjectName(QStringLiteral("diagnosticReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(QStringLiteral(
        "It lists your computer model and the system version, what Pebblenook is working on, and the names of "
        "files it is processing or waiting to scan. It holds nothing from inside your files, and nothing is sent "
        "unless you send it."));
    QPushButton* email = box->addButton(QStringLiteral("Email to Support"), QMessageBox::AcceptRole);
    QPushButton* reveal = box->addButton(QStringLiteral("Show in Folder"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(email);
    const auto showInFolder = [file] { platform::DesktopWorkspace().reveal(file); };
    // The box is the sender and the delegate the receiver, so the reaction is dropped if the
    // delegate goes first. Cancel matches no branch and only closes the box.
    connect(box, &QMessageBox::buttonClicked, this, [email, reveal, file, showInFolder](QAbstractButton* button) {
        if (button == reveal) {
            showInFolder();
        } else if (button == email) {
            // No mail program set up (xdg-email missing or failing): the file manager
            // shows the report so the user can attach it by hand.
            auto* mail = new QProcess(QCoreApplication::instance());
            connect(mail, &QProcess::finished, mail, [mail, showInFolder](int code, QProcess::ExitStatus status) {
                // A crash or a non-zero exit of xdg-email falls back to revealing the file.
                if (status != QProcess::NormalExit || code != 0) showInFolder();
                mail->deleteLater();
            });
            connect(mail, &QProcess::errorOccurred, mail, [mail, showInFolder](QProcess::ProcessError error) {
                // Any other error is followed by finished(), which already handles it; only a
                // failed start never reaches finished().
                if (error != QProcess::FailedToStart) return;
                showInFolder();
                mail->deleteLater();
            });
            mail->start(QStringLiteral("xdg-email"),
                        {QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Pebblenook diagnostic report"),
                         QStringLiteral("--body"), QStringLiteral("Diagnostic report attached."),
                         QStringLiteral("--attach"), QString::fromStdString(file.string()), Help::support().path()});
        }
    });
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    box->raise();
    box->activateWindow();
}

bool AppDelegate::launchAtLogin() { return AutostartEntry::isEnabled(); }

void AppDelegate::setLaunchAtLogin(bool on) {
    try {
        AutostartEntry::setEnabled(
            on, AutostartEntry::program(QCoreApplication::applicationFilePath().toStdString(), kInstalledProgram));
    } catch (const std::exception& error) {
        // The error is only logged; the settings checkbox reads the state back to show whether the
        // change took.
        std::fprintf(stderr, "launch at login: %s\n", error.what());
    }
}

} // namespace pebblenook::app
