/*
 * Looks a page up among the registered entries without ever inserting one, and falls back where it
 * finds none: the page's id as title, an empty symbol, a placeholder as view.
 */
#include "SettingsPages.h"

#include "PlaceholderView.h"

namespace tevra {

QWidget* SettingsPages::make(NavigationPage page, const SettingsContext& context) const {
    QWidget* view = nullptr;
    if (const auto it = entries_.constFind(page); it != entries_.constEnd() && it->make)
        view = it->make(context);
    // Catches a missing entry, an entry with an empty maker and a maker that returned null alike.
    if (!view) {
        view = new PlaceholderView(placeholderText(page));
        view->setObjectName(QStringLiteral("settingsPlaceholder"));
    }
    return view;
}

QString SettingsPages::title(NavigationPage page) const {
    const auto it = entries_.constFind(page);
    return it != entries_.constEnd() ? it->title : rawValue(page);
}

QString SettingsPages::symbol(NavigationPage page) const {
    const auto it = entries_.constFind(page);
    return it != entries_.constEnd() ? it->symbol : QString();
}

QString SettingsPages::placeholderText(NavigationPage page) {
    return QStringLiteral("The %1 page is not part of this build yet.").arg(rawValue(page));
}

} // namespace tevra
