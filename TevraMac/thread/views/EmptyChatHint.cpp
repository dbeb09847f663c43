/*
 * Builds the placeholder for a chat with no messages: an avatar, a heading and a wrapped line on
 * where the agent works, stacked in one column. The constructor takes both texts from the static
 * title() and subtitle() and sets them once, so another agent or folder needs a new widget.
 */
#include "EmptyChatHint.h"

#include "AgentAvatar.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tevra {

QString EmptyChatHint::title(ChatAgentKind agent) {
    switch (agent) {
    case ChatAgentKind::codex:
        return QStringLiteral("Say hello to Codex");
    case ChatAgentKind::copilot:
        return QStringLiteral("Say hello to Copilot");
    // Claude leaves the switch and shares the return below with any value outside the enum, so
    // every path returns a title.
    case ChatAgentKind::claude:
        break;
    }
    return QStringLiteral("Say hello to Claude");
}

QString EmptyChatHint::subtitle(const QString& folder, bool remote) {
    if (remote)
        return QStringLiteral("It works in ") + folder +
               QStringLiteral(
                   ", on its own computer. Your phones and your other computers see this chat too.");
    // A local chat with an empty folder falls through to the sentence that names none.
    if (!folder.isEmpty())
        return QStringLiteral("It works in ") + folder +
               QStringLiteral(", on this computer. Your phones see this chat too.");
    return QStringLiteral("It works in this chat's folder, on this computer.");
}

EmptyChatHint::EmptyChatHint(ChatAgentKind agent, const QString& folder, bool remote, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyChatHint"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 60, 0, 0);
    column->setSpacing(10);
    column->addWidget(new AgentAvatar(agent, 48, this), 0, Qt::AlignHCenter);
    auto* heading = ViewStyle::label(title(agent), ViewStyle::font(15, QFont::DemiBold), this);
    heading->setObjectName(QStringLiteral("emptyChatTitle"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* sub = new WrapLabel(subtitle(folder, remote), this);
    sub->setObjectName(QStringLiteral("emptyChatSubtitle"));
    // The folder goes into the sentence as it is; plain text keeps a name such as <b>x</b> from
    // being read as markup.
    sub->setTextFormat(Qt::PlainText);
    sub->setAlignment(Qt::AlignHCenter);
    sub->setFont(ViewStyle::body());
    QPalette pal = sub->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    sub->setPalette(pal);
    column->addLayout(ViewStyle::centred(sub, 420));
}

} // namespace tevra
