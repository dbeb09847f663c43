#pragma once

#include "RuntimeEvent.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace tevra {

// A "desktop/event" of a host that goes on to the application, read once where it arrives:
// its kind, and the whole event as the host sent it.
struct DesktopEvent {
    enum class Kind {
        chatsChanged,            // "chats_changed"
        chatMessage,             // "chat_message"
        chatWorking,             // "chat_working"
        chatDraft,               // "chat_draft"
        accountLink,             // "account_link"
        accountState,            // "account_state"
        remoteWorkspacesChanged, // "remote_workspaces_changed"
        remoteChatEvent,         // "remote_chat_event"
        folderInvitesNeeded,     // "account_folder_invites_needed"
        accountLoggedOut,        // "account_logged_out"
        workspaceRemoved,        // "account_workspace_removed"
    };

    Kind kind = Kind::chatsChanged;
    QJsonObject body;

    // Absent for an empty event, one without a text "type", or a type that does not go on.
    static std::optional<DesktopEvent> read(const QJsonObject& event);
    // The wire name of a kind.
    static QString typeName(Kind kind);

    friend bool operator==(const DesktopEvent&, const DesktopEvent&) = default;
};

// Whatever a host raised, as the hub takes it.
using HostEvent = std::variant<RuntimeEvent, DesktopEvent>;

} // namespace tevra
