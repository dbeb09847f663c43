#pragma once

#include "NavigationPage.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace tevra {

class AccountModel;
class AppModel;
class ChatHub;
class PermissionController;

// The models a settings page is made from.
struct SettingsContext {
    AppModel* model = nullptr;
    AccountModel* account = nullptr;
    ChatHub* hub = nullptr;
    PermissionController* permissions = nullptr;
};

// The settings pages, by sidebar item: each makes its page's view (the settings window owns
// it). The application's are the page catalogue's, which makes every page; a set made
// without one of them (a test's) shows a plain placeholder there.
class SettingsPages {
public:
    using Factory = std::function<QWidget*(const SettingsContext& context)>;

    void add(NavigationPage page, Factory factory) { factories_.insert(page, std::move(factory)); }
    bool has(NavigationPage page) const { return factories_.contains(page); }
    // The page's view: the factory's, else the placeholder.
    QWidget* make(NavigationPage page, const SettingsContext& context) const;

    // The text of a page that is not built yet.
    static QString placeholderText(NavigationPage page);

private:
    QHash<NavigationPage, Factory> factories_;
};

} // namespace tevra
