#include "SettingsPages.h"

#include "PlaceholderView.h"

namespace tevra {

QWidget* SettingsPages::make(NavigationPage page, const SettingsContext& context) const {
    QWidget* view = nullptr;
    if (const auto it = factories_.constFind(page); it != factories_.constEnd() && *it)
        view = (*it)(context);
    if (!view) {
        view = new PlaceholderView(placeholderText(page));
        view->setObjectName(QStringLiteral("settingsPlaceholder"));
    }
    return view;
}

QString SettingsPages::placeholderText(NavigationPage page) {
    return QStringLiteral("The %1 page is not part of this build yet.").arg(rawValue(page));
}

} // namespace tevra
