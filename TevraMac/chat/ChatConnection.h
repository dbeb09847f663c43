#pragma once

#include "ChatSummary.h"
#include "ConnectionDot.h"
#include "ConnectionStatus.h"
#include "PairingPresentation.h"
#include "RemoteInfo.h"
#include "RuntimeState.h"

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// One attached host as the chat views see it: a local folder host or a remote workspace.
struct ChatConnection {
    QString id;
    QString path;
    QString name;
    bool isPrimary = false;
    RuntimeState hostState = RuntimeState::starting();
    bool relayActive = false;
    bool relayConnected = false;
    std::optional<QString> relayURL;
    std::optional<PairingPresentation> pairing;
    QList<ConnectionStatus> devices;
    QList<ChatSummary> chats;
    bool chatsLoaded = false;
    std::optional<QString> storeId;
    std::optional<bool> persistent;
    bool hasWorkspace = true;
    std::optional<QString> loadError;
    std::optional<RemoteInfo> remote;

    bool isRemote() const { return remote.has_value(); }
    std::optional<QString> folder() const;
    bool hasOnlinePhone() const;
    bool statusNeedsAttention() const;
    bool offersRecheck() const;
    QString statusLine() const;
    QString emptyListLine() const;
    ConnectionDot dot() const;

    bool operator==(const ChatConnection&) const = default;

private:
    int connectedDevices() const;
};

} // namespace tevra
