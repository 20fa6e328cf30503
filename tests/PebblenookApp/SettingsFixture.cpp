/*
 * Builds the settings tests' AppModel on a catalogue inside the test's temporary folder, with the
 * fake clock and a scheduler that drops every delayed callback. deliver drains posted Qt events
 * and the model's reads. Subclasses change the options through adjust before the model is made.
 */
#include "SettingsFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"

#include <QCoreApplication>
#include <QLocale>

namespace pebblenook::test {

void SettingsModelTest::SetUp() {
    // US English so that counts and sizes compare against fixed strings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto options = quietModelOptions(CatalogPaths(dir.path() / "root"), diagnostics);
    options.clock = clock;
    options.after = [](std::chrono::milliseconds, std::function<void()>) {};
    adjust(options);
    model = std::make_unique<app::AppModel>(std::move(options));
    deliver();
}

void SettingsModelTest::TearDown() {
    // model may be null when a subclass skipped before SetUp made it.
    if (model) model->waitForReads();
    model.reset();
}

void SettingsModelTest::deliver() {
    // Five rounds of posting and waiting, then a last send, let work queued by one round be handed
    // on by the next.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        model->waitForReads();
    }
    QCoreApplication::sendPostedEvents();
}

std::int64_t SettingsModelTest::addDrive(const std::string& name, bool mounted) {
    // Inserts a drive whose fingerprint is made from its name, then refreshes and delivers so the
    // model shows it; returns the new row id.
    const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted) VALUES (?, ?, 0, 0, ?)",
                   {"fp-" + name, name, mounted});
        return db.lastInsertRowId();
    });
    model->refreshDrives();
    deliver();
    return id;
}

std::optional<std::string> SettingsModelTest::setting(std::string_view key) const {
    return model->catalog().setting(key);
}

} // namespace pebblenook::test
