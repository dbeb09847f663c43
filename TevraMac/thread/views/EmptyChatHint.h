#pragma once

#include "ChatAgentKind.h"

#include <QWidget>

namespace tevra {

// In place of the messages of a chat that has none: the agent's avatar, "Say hello to …"
// and where the agent works.
class EmptyChatHint : public QWidget {
    Q_OBJECT

public:
    EmptyChatHint(ChatAgentKind agent, const QString& folder, bool remote, QWidget* parent = nullptr);

    static QString title(ChatAgentKind agent);
    static QString subtitle(const QString& folder, bool remote);
};

} // namespace tevra
