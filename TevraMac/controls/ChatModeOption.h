#pragma once

#include "ChatAgentKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// One mode an agent offers in the Mode menu.
struct ChatModeOption {
    // Stored as ChatControls::mode when picked; absent for the agent's default mode.
    std::optional<QString> wire;
    QString label;
    QString detail;

    // Identity in menus: the wire value, "" for the default mode.
    QString id() const { return wire.value_or(QString()); }

    friend bool operator==(const ChatModeOption&, const ChatModeOption&) = default;

    // The agent's mode choices in menu order; empty for an agent without modes.
    static QList<ChatModeOption> modes(ChatAgentKind agent);
};

} // namespace tevra
