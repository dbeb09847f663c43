#pragma once

#include "AtspiElement.h"
#include "AtspiRules.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

typedef struct DBusMessage DBusMessage;

namespace tevra {

// Readers of AT-SPI replies. Each checks the reply's signature first: a reply of another
// shape, an error or none reads as missing.
class AtspiReplies {
public:
    struct Extents {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // One object of an application's cache, as "GetItems" gives it.
    struct CacheItem {
        AtspiAddress object;
        AtspiAddress parent;
        int index = -1;
        int childCount = 0;
        QStringList interfaces;
        QString name;
        int role = 0;
        QString description;
        AtspiRules::States states = 0;
    };

    // The path AT-SPI uses for "no object".
    static bool isNullPath(const std::string& path);

    // "a(so)": at most `limit` references.
    static std::optional<std::vector<AtspiAddress>> references(DBusMessage* reply, int limit);
    // "(so)".
    static std::optional<AtspiAddress> reference(DBusMessage* reply);
    // "u" (a role).
    static std::optional<int> role(DBusMessage* reply);
    // "au".
    static std::optional<AtspiRules::States> states(DBusMessage* reply);
    // "v" holding "s", "i" or "d": what a property read gives.
    static std::optional<QString> stringProperty(DBusMessage* reply);
    static std::optional<int> intProperty(DBusMessage* reply);
    static std::optional<double> doubleProperty(DBusMessage* reply);
    // "s".
    static std::optional<QString> string(DBusMessage* reply);
    // "(iiii)".
    static std::optional<Extents> extents(DBusMessage* reply);
    // "a{ss}".
    static std::optional<QHash<QString, QString>> attributes(DBusMessage* reply);
    // "a((so)(so)(so)iiassusau)": at most `limit` objects; malformed entries are skipped.
    static std::optional<std::vector<CacheItem>> cacheItems(DBusMessage* reply, int limit);
};

} // namespace tevra
