/*
 * Draws an agent's badge, as a widget of fixed size or through the static paint() into a rectangle
 * of another painter. Colour, symbol and spoken name are each looked up from the agent kind, so a
 * new kind needs a case in all three.
 */
#include "AgentAvatar.h"

#include "SymbolIcons.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tevra {

AgentAvatar::AgentAvatar(ChatAgentKind agent, double size, QWidget* parent)
    : QWidget(parent), agent_(agent), size_(size) {
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // The badge shows no text, so the name has to follow the agent, here and in setAgent().
    setAccessibleName(label(agent));
}

void AgentAvatar::setAgent(ChatAgentKind agent) {
    if (agent_ == agent)
        return;
    agent_ = agent;
    setAccessibleName(label(agent));
    update();
}

QSize AgentAvatar::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

QColor AgentAvatar::fill(ChatAgentKind agent) {
    // Claude leaves the switch for the return below it, which also covers a value outside the
    // enum. symbol() and label() are built the same way.
    switch (agent) {
    case ChatAgentKind::codex:
        return QColor::fromRgbF(0.16f, 0.17f, 0.19f);
    case ChatAgentKind::copilot:
        return QColor::fromRgbF(0.42f, 0.33f, 0.86f);
    case ChatAgentKind::claude:
        break;
    }
    return QColor::fromRgbF(0.85f, 0.47f, 0.34f);
}

QString AgentAvatar::symbol(ChatAgentKind agent) {
    switch (agent) {
    case ChatAgentKind::codex:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ChatAgentKind::copilot:
        return QStringLiteral("airplane");
    case ChatAgentKind::claude:
        break;
    }
    return QStringLiteral("sparkles");
}

QString AgentAvatar::label(ChatAgentKind agent) {
    switch (agent) {
    case ChatAgentKind::codex:
        return QStringLiteral("Codex CLI");
    case ChatAgentKind::copilot:
        return QStringLiteral("GitHub Copilot CLI");
    case ChatAgentKind::claude:
        break;
    }
    return QStringLiteral("Claude Code");
}

void AgentAvatar::paint(QPainter* painter, const QRectF& rect, ChatAgentKind agent) {
    const double d = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
    // The painter may be the caller's, so its pen, brush and hints are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill(agent));
    painter->drawEllipse(circle);
    // A circle of 40 gives a symbol of 16 points; SymbolIcons turns that into the side of the
    // square centred on the circle.
    const double side = SymbolIcons::sideForPointSize(symbolPointSize(d));
    SymbolIcons::paint(painter,
                       QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                       symbol(agent), Qt::white);
    painter->restore();
}

void AgentAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(&p, QRectF(QPointF(0, 0), QSizeF(size_, size_)), agent_);
}

} // namespace tevra
