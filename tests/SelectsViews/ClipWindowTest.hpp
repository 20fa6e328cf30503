/*
 * Fixture whose SetUp builds on ViewModelTest's model and whose TearDown undoes its own additions
 * first, so the base fixture always finishes last.
 */
#pragma once

#include "AppSupport/ViewModelTest.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <cstdint>
#include <memory>

namespace pebblenook::app {

// A mounted drive "Travel" and the delegate that opens clip windows on its files.
class ClipWindowTest : public test::ViewModelTest {
protected:
    void SetUp() override {
        ViewModelTest::SetUp();
        delegate = std::make_unique<AppDelegate>(*model);
        drive = addDrive("Travel", true, mount.path());
    }
    void TearDown() override {
        delegate.reset();
        // Deferred deletions are delivered here so that objects released with deleteLater are
        // destroyed now, before ViewModelTest::TearDown runs, rather than on some later turn of
        // the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ViewModelTest::TearDown();
    }

    test::TempDirectory mount{"pebblenook-clips"};
    std::unique_ptr<AppDelegate> delegate;
    std::int64_t drive = 0;
};

} // namespace pebblenook::app
