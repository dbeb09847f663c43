#pragma once

#include <QString>
#include <QStringList>

namespace tevra {

// The chat data the hosts keep under the host data folder, removed at logout.
class LocalChatData {
public:
    // The folders of "globalStorage" in the host data folder, in the order they are removed.
    static const QStringList& directories();

    // Removes each of them that exists; returns the names of those it removed, in order.
    // Never fails: a folder that is missing or cannot be removed is left out.
    static QStringList wipe(const QString& hostData);

private:
    LocalChatData() = delete;
};

} // namespace tevra
