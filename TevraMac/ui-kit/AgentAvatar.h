#pragma once

#include "ChatAgentKind.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace tevra {

// The round badge of a chat's agent: the agent's colour with its symbol in white.
class AgentAvatar : public QWidget {
    Q_OBJECT

public:
    AgentAvatar(ChatAgentKind agent, double size, QWidget* parent = nullptr);

    ChatAgentKind agent() const { return agent_; }
    void setAgent(ChatAgentKind agent);
    QSize sizeHint() const override;

    static QColor fill(ChatAgentKind agent);
    static QString symbol(ChatAgentKind agent);
    // "Claude Code", "Codex CLI", "GitHub Copilot CLI".
    static QString label(ChatAgentKind agent);
    // The symbol's font size: 0.4 of the diameter.
    static double symbolPointSize(double size) { return size * 0.4; }
    // Draws the badge as large as fits in the rectangle, centred.
    static void paint(QPainter* painter, const QRectF& rect, ChatAgentKind agent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatAgentKind agent_;
    double size_;
};

} // namespace tevra
