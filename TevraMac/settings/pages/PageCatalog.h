#pragma once

#include "SettingsPages.h"

namespace tevra {

// The settings pages of this folder, registered into the settings window: account,
// connections, agents ("claude", "codex", "copilot"), permissions, terminals, advanced and
// about. The voice page belongs to the voice views.
class PageCatalog {
public:
    static const QStringList& providerIDs();
    static void addTo(SettingsPages& pages);
    static SettingsPages pages() {
        SettingsPages p;
        addTo(p);
        return p;
    }

private:
    PageCatalog() = delete;
};

} // namespace tevra
