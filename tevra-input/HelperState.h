#pragma once

#include "FoundElement.h"
#include "InstalledApp.h"

#include <optional>
#include <set>
#include <vector>

namespace tevra {

// What the tool keeps between requests; touched only by the request thread.
struct HelperState {
    std::vector<FoundElement> lastFound;
    std::set<int> enhancedPids;
    std::optional<std::vector<InstalledApp>> installedAppsCache;
};

} // namespace tevra
