#pragma once

#include <QString>

#include <optional>

namespace tevra {

// The words that confirm removing a connection, for the chats page and the connections page.
class RemoveConnectionText {
public:
    static QString message(const std::optional<QString>& name, bool remote, bool linked);

private:
    RemoveConnectionText() = delete;
};

} // namespace tevra
