#pragma once

#include "Launcher.h"

namespace tevra {

// The live launcher: GIO starts .desktop entries (with their pid) and finds the default
// handlers of URL schemes and file types. Work runs on a thread of its own, so a handler that
// never answers does not hold up the request loop beyond its time-out.
class GioLauncher : public Launcher {
public:
    void launch(const LaunchRequest& request, std::function<void(const LaunchOutcome&)> done) override;

    // Runs on the calling thread.
    static LaunchOutcome launchNow(const LaunchRequest& request);
};

} // namespace tevra
