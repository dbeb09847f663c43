/*
 * Converts settings pages to their names and back, with rawValue() as the single table of names.
 * navigationPageFrom() has no table of its own: it tries the pages of allNavigationPages() in
 * turn, so a new page must be added to that list as well as to the switch to be found by its name.
 */
#include "NavigationPage.h"

namespace tevra {

QString rawValue(NavigationPage page) {
    switch (page) {
    case NavigationPage::account:
        return QStringLiteral("Account");
    case NavigationPage::connections:
        return QStringLiteral("Connections");
    case NavigationPage::agents:
        return QStringLiteral("Agents");
    case NavigationPage::voice:
        return QStringLiteral("Voice");
    case NavigationPage::permissions:
        return QStringLiteral("Permissions");
    case NavigationPage::terminals:
        return QStringLiteral("Terminals");
    case NavigationPage::advanced:
        return QStringLiteral("Advanced");
    case NavigationPage::about:
        return QStringLiteral("About");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<NavigationPage> navigationPageFrom(const QString& raw) {
    for (NavigationPage page : allNavigationPages()) {
        // For example, "Voice" matches at the fourth page, while "voice" matches none.
        if (rawValue(page) == raw)
            return page;
    }
    return std::nullopt;
}

const QList<NavigationPage>& allNavigationPages() {
    static const QList<NavigationPage> pages{
        NavigationPage::account,  NavigationPage::connections, NavigationPage::agents,
        NavigationPage::voice,    NavigationPage::permissions, NavigationPage::terminals,
        NavigationPage::advanced, NavigationPage::about,
    };
    return pages;
}

} // namespace tevra
