#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace tevra {

// Names one chat across all hosts. It sits below the chat hub because the stores the hub
// uses (chat controls, voice notes) key their maps by it.
struct ChatKey {
    QString hostId;
    QString sessionId;

    friend bool operator==(const ChatKey&, const ChatKey&) = default;
    // Host id first, then session id: the order in which stored picks are written.
    friend bool operator<(const ChatKey& a, const ChatKey& b) {
        return a.hostId != b.hostId ? a.hostId < b.hostId : a.sessionId < b.sessionId;
    }
};

size_t qHash(const ChatKey& key, size_t seed = 0) noexcept;

} // namespace tevra

template <> struct std::hash<tevra::ChatKey> {
    size_t operator()(const tevra::ChatKey& key) const noexcept { return tevra::qHash(key); }
};
