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

// The settings pages, by sidebar item: each with its sidebar title and symbol, and the maker
// of its view (the settings window owns it). The application's are the page catalogue's,
// which has every page; a set made without one of them (a test's) shows the page's id as
// its title and a plain placeholder for its view.
class SettingsPages {
public:
    using Factory = std::function<QWidget*(const SettingsContext& context)>;
    struct Entry {
        QString title;
        QString symbol; // a symbol name the sidebar draws
        Factory make;
    };

    void add(NavigationPage page, Entry entry) { entries_.insert(page, std::move(entry)); }
    // A page made by `factory` alone, titled by its id.
    void add(NavigationPage page, Factory factory) {
        add(page, Entry{rawValue(page), QString(), std::move(factory)});
    }
    bool has(NavigationPage page) const { return entries_.contains(page); }
    QString title(NavigationPage page) const;
    QString symbol(NavigationPage page) const;
    // The page's view: the maker's, else the placeholder.
    QWidget* make(NavigationPage page, const SettingsContext& context) const;

    // The text of a page that is not built yet.
    static QString placeholderText(NavigationPage page);

private:
    QHash<NavigationPage, Entry> entries_;
};

} // namespace tevra
