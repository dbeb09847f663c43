#pragma once

#include "SettingsPages.h"

namespace tevra {

// The one catalogue of the settings window's pages, a case each in entry() with the page's
// title, sidebar symbol and maker: account, connections, agents ("claude", "codex",
// "copilot"), voice, permissions, terminals, advanced and about. Its switch names every
// sidebar item, so a page left out does not build.
class PageCatalog {
public:
    static const QStringList& providerIDs();
    static SettingsPages::Entry entry(NavigationPage page);
    // The page's view; null only without a model to show.
    static QWidget* make(NavigationPage page, const SettingsContext& context);
    // Every page, for the settings window.
    static SettingsPages pages();

private:
    PageCatalog() = delete;
};

} // namespace tevra
