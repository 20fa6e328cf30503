/*
 * Checks a JSON release feed for a newer version and tells the user. start arms a repeating timer
 * at checkInterval and a first check a minute later, and each of them checks only while
 * automaticChecks allows; checkForUpdates checks at once on the user's behalf. check fetches and
 * parses the feed on a thread-pool thread, compares versions there, then returns to the main
 * thread to emit checked, which is wired to announce. checking_ lets one check run at a time, and
 * a QPointer drops a result that arrives after the checker is gone.
 */
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"
#include "PebblenookCore/Media/ModelTransfer.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QThreadPool>

#include <stdexcept>

namespace pebblenook::app {

namespace {

// The numbers of a dotted version; a part that is no number counts as 0.
std::vector<long> parts(std::string_view version) {
    // Example: "1.2.0" reads 1, 2, 0 and ends as {1,2}; "2.x" ends as {2}; an empty string gives
    // {0}.
    std::vector<long> numbers;
    std::size_t start = 0;
    while (start <= version.size()) {
        const std::size_t dot = std::min(version.find('.', start), version.size());
        long number = 0;
        // Reading stops at the first non-digit, so "3rc1" counts as 3; the billion cap limits a
        // part to ten digits.
        for (std::size_t i = start; i < dot && version[i] >= '0' && version[i] <= '9' && number < 1'000'000'000; ++i) {
            number = number * 10 + (version[i] - '0');
        }
        numbers.push_back(number);
        start = dot + 1;
    }
    while (numbers.size() > 1 && numbers.back() == 0) numbers.pop_back();
    return numbers;
}

} // namespace

UpdateChecker::UpdateChecker(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // Each tick checks only while automaticChecks is true, so turning them off needs no change to
    // the timer.
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(checkInterval));
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (automaticChecks()) check(false);
    });
    connect(this, &UpdateChecker::checked, this, &UpdateChecker::announce);
}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start() {
    // A second start is ignored, so the timer and the first check are armed once.
    if (started_) return;
    started_ = true;
    timer_.start();
    // The first check waits until the application has settled.
    QTimer::singleShot(std::chrono::minutes(1), this, [this] {
        if (automaticChecks()) check(false);
    });
}

bool UpdateChecker::automaticChecks() const {
    // hasFeed is asked first; the setting counts as on when it was never written.
    return hasFeed() && QSettings().value(automaticChecksKey, true).toBool();
}

void UpdateChecker::setAutomaticChecks(bool on) { QSettings().setValue(automaticChecksKey, on); }

void UpdateChecker::checkForUpdates() { check(true); }

void UpdateChecker::check(bool fromUser) {
    // A request arriving while a check runs is dropped, the user's too, and no message appears for
    // it.
    if (checking_) return;
    if (options_.feed.empty()) {
        // The answer comes back at once through checked: a user's check gets a message, and
        // announce drops an automatic one since it brings no release.
        Q_EMIT checked(std::nullopt, QStringLiteral("This build has no release feed."), fromUser);
        return;
    }
    checking_ = true;
    QPointer<UpdateChecker> self = this;
    HandOff::give([&] {
        // The task takes a copy of options_ and only the QPointer, so the worker never touches the
        // checker.
        QThreadPool::globalInstance()->start([self, options = options_, fromUser] {
            const auto taken = HandOff::take();
            std::optional<Release> newer;
            QString error;
            try {
                std::string body;
                ModelTransfer::Settings settings;
                settings.caFile = options.caFile;
                settings.stallTimeout = std::chrono::seconds(30);
                ModelTransfer::Handler handler;
                handler.onStatus = [](long status) {
                    // Any status but 200 throws, ending the transfer; the catch below turns it
                    // into the error text.
                    if (status != 200) throw std::runtime_error("the release feed answered " + std::to_string(status));
                };
                handler.onData = [&body](std::span<const char> bytes) {
                    // A body that would pass feedLimit throws instead of growing further.
                    if (body.size() + bytes.size() > feedLimit) throw std::runtime_error("the release feed is too long");
                    body.append(bytes.data(), bytes.size());
                };
                ModelTransfer::get(options.feed, 0, settings, handler, {});
                const auto release = parseFeed(body);
                if (!release) throw std::runtime_error("the release feed can't be read");
                // Example: "1.10" against "1.9" gives {1,10} > {1,9}, so newer is set; "1.9.0"
                // against "1.9" is equal, so no update.
                if (isNewer(release->version.toStdString(), options.version)) newer = release;
            } catch (const std::exception& failure) {
                error = QString::fromStdString(failure.what());
            }
            HandOff::give([&] {
                // Posted to the application object, so checking_ and checked change on the main
                // thread.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [self, newer, error, fromUser] {
                    const auto taken = HandOff::take();
                    // A checker deleted meanwhile makes the result go unreported.
                    if (!self) return;
                    self->checking_ = false;
                    Q_EMIT self->checked(newer, error, fromUser);
                });
            });
        });
    });
}

void UpdateChecker::announce(const std::optional<Release>& newer, const QString& error, bool fromUser) {
    // Automatic checks speak only of a new release; the user's check always answers.
    if (!newer && !fromUser) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pebblenook"), QString());
    box->setObjectName(QStringLiteral("updateCheck"));
    // The box deletes itself when closed, and open() does not block, so announce returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (newer) {
        box->setText(QStringLiteral("Pebblenook %1 is available").arg(newer->version));
        box->setInformativeText(QStringLiteral("You have version %1.").arg(QString::fromStdString(options_.version)));
        QPushButton* download = box->addButton(QStringLiteral("Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        // The page is copied into the lambda, so the link survives after newer is gone; parseFeed
        // only lets https pages through.
        connect(download, &QPushButton::clicked, box, [page = newer->page] { QDesktopServices::openUrl(page); });
    } else if (!error.isEmpty()) {
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Couldn't check for updates"));
        box->setInformativeText(error);
    } else {
        box->setText(QStringLiteral("Pebblenook is up to date"));
        box->setInformativeText(QStringLiteral("Version %1 is the newest.").arg(QString::fromStdString(options_.version)));
    }
    box->open();
}

std::optional<UpdateChecker::Release> UpdateChecker::parseFeed(std::string_view text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())));
    if (!document.isObject()) return std::nullopt;
    const QJsonObject feed = document.object();
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QUrl page(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // A version must start with a digit, so "v2.0" is refused.
    if (version.isEmpty() || !version.front().isDigit()) return std::nullopt;
    // Only a web page is opened; the feed can name nothing to run.
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty()) return std::nullopt;
    return Release{version, page};
}

bool UpdateChecker::isNewer(std::string_view candidate, std::string_view current) {
    // std::vector compares number by number, then by length: {1,2,1} > {1,2}, and {2} > {1,99}.
    return parts(candidate) > parts(current);
}

} // namespace pebblenook::app
