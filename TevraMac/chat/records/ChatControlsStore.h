#pragma once

#include "ChatControls.h"
#include "ChatKey.h"
#include "StoreFile.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tevra {

// Every chat's picks, kept across launches in "chat-controls.json". The map in memory is
// the truth for the run; the file is rewritten whole after each real change. File failures
// go to the log, and a file that could not be read or decoded is kept as
// "chat-controls.json.bad" before it is replaced (or it is not replaced). Main thread only.
class ChatControlsStore {
public:
    // No path keeps the picks in memory only. With a path the file is read at once.
    explicit ChatControlsStore(std::optional<QString> path = std::nullopt, StoreLog log = {});

    ChatControlsStore(const ChatControlsStore&) = delete;
    ChatControlsStore& operator=(const ChatControlsStore&) = delete;

    const std::optional<QString>& url() const { return m_path; }
    // Every value has picks.
    const QHash<ChatKey, ChatControls>& all() const { return m_all; }

    // Stores the chat's picks, or removes its entry when the record has none.
    void set(const ChatControls& controls, const ChatKey& key);
    void remove(const ChatKey& key);
    void removeHost(const QString& hostId);
    // Empties the map and deletes the file (logout).
    void wipe();

private:
    void load();
    void save();

    std::optional<QString> m_path;
    std::optional<StoreFile> m_file;
    QHash<ChatKey, ChatControls> m_all;
};

} // namespace tevra
