#include "ChatConnection.h"

namespace tevra {

namespace {

QString hostKindName(const std::optional<QString>& kind) {
    if (kind == QStringLiteral("vscode"))
        return QStringLiteral("VS Code");
    if (kind == QStringLiteral("jetbrains"))
        return QStringLiteral("JetBrains IDE");
    if (kind == QStringLiteral("desktop"))
        return QStringLiteral("Tevra desktop");
    return QStringLiteral("Computer");
}

} // namespace

int ChatConnection::connectedDevices() const {
    int n = 0;
    for (const ConnectionStatus& d : devices) {
        if (d.status == QStringLiteral("connected"))
            ++n;
    }
    return n;
}

std::optional<QString> ChatConnection::folder() const {
    if (isRemote() || path.isEmpty())
        return std::nullopt;
    return path;
}

bool ChatConnection::hasOnlinePhone() const {
    return !isRemote() && hostState.isReady() && connectedDevices() > 0;
}

bool ChatConnection::statusNeedsAttention() const {
    if (!isRemote() || !hostState.isReady() || remote->checking)
        return false;
    if (remote->status == QStringLiteral("error"))
        return true;
    return remote->status == QStringLiteral("waiting") && remote->failure &&
           *remote->failure != QStringLiteral("host_offline");
}

bool ChatConnection::offersRecheck() const {
    if (!isRemote() || !hostState.isReady() || remote->checking)
        return false;
    const QString& s = remote->status;
    return s == QStringLiteral("waiting") || s == QStringLiteral("error") || s == QStringLiteral("offline");
}

QString ChatConnection::statusLine() const {
    if (!isRemote()) {
        switch (hostState.kind) {
        case RuntimeState::Kind::stopped:
            return QStringLiteral("Stopped");
        case RuntimeState::Kind::starting:
            return QStringLiteral("Starting\u2026");
        case RuntimeState::Kind::sleeping:
            return QStringLiteral("Paused while the computer sleeps");
        case RuntimeState::Kind::failed:
            return QStringLiteral("Stopped: ") + hostState.message;
        case RuntimeState::Kind::ready:
            break;
        }
        const int n = connectedDevices();
        if (n == 1)
            return QStringLiteral("1 phone connected");
        if (n >= 2)
            return QString::number(n) + QStringLiteral(" phones connected");
        if (relayConnected)
            return devices.isEmpty() ? QStringLiteral("No phone paired yet")
                                     : QStringLiteral("No phone online");
        if (relayActive)
            return QStringLiteral("Connecting to the relay\u2026");
        return QStringLiteral("Not connected");
    }
    if (hostState.isSleeping())
        return QStringLiteral("Paused while the computer sleeps");
    if (!hostState.isReady())
        return QStringLiteral("Waiting for Tevra to start\u2026");
    const QString& s = remote->status;
    if (s == QStringLiteral("online"))
        return QStringLiteral("Online \u00B7 ") + hostKindName(remote->hostKind);
    if (s == QStringLiteral("connecting"))
        return QStringLiteral("Connecting\u2026");
    if (s == QStringLiteral("pairing"))
        return QStringLiteral("Joining\u2026");
    if (s == QStringLiteral("waiting"))
        return remote->error.value_or(
            QStringLiteral("Waiting for your phone to add it to this computer\u2026"));
    if (s == QStringLiteral("error")) {
        if (remote->error)
            return QStringLiteral("Could not connect: ") + *remote->error;
        return QStringLiteral("Could not connect");
    }
    return QStringLiteral("Offline \u00B7 its computer is not reachable");
}

QString ChatConnection::emptyListLine() const {
    if (hostState.isReady() && (!isRemote() || remote->status == QStringLiteral("online")))
        return QStringLiteral("No chats yet. Start one with +.");
    if (isRemote() && remote->status == QStringLiteral("waiting"))
        return QStringLiteral("Its chats show here once it is added to this computer.");
    return statusLine();
}

ConnectionDot ChatConnection::dot() const {
    if (!isRemote()) {
        switch (hostState.kind) {
        case RuntimeState::Kind::ready:
            if (hasOnlinePhone())
                return ConnectionDot::online;
            return relayConnected ? ConnectionDot::idle : ConnectionDot::waiting;
        case RuntimeState::Kind::failed:
            return ConnectionDot::error;
        case RuntimeState::Kind::stopped:
        case RuntimeState::Kind::starting:
        case RuntimeState::Kind::sleeping:
            break;
        }
        return ConnectionDot::waiting;
    }
    if (!hostState.isReady())
        return ConnectionDot::waiting;
    const QString& s = remote->status;
    if (s == QStringLiteral("online"))
        return ConnectionDot::online;
    if (s == QStringLiteral("connecting") || s == QStringLiteral("pairing") || s == QStringLiteral("waiting"))
        return ConnectionDot::waiting;
    if (s == QStringLiteral("error"))
        return ConnectionDot::error;
    return ConnectionDot::idle;
}

} // namespace tevra
