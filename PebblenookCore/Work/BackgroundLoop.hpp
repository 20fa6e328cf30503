#pragma once

namespace pebblenook {

// What the drive layer asks of the background loop: run, stop, and look for
// new work now.
class BackgroundLoop {
public:
    virtual ~BackgroundLoop() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Cancels the running loop and starts a fresh one.
    virtual void poke() = 0;
};

} // namespace pebblenook
