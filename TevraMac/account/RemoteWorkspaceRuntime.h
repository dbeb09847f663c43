#pragma once

#include "RuntimeControlling.h"

#include <QSet>
#include <QString>

#include <memory>

namespace tevra {

// A remote workspace of the account as a runtime: its chat commands travel through the
// primary host as "tevra.desktop.remote.<command>" with the workspace key first; every
// other command is refused, and starting, stopping, requests, settings and prompts do
// nothing, as they happen on the computer that serves the project.
class RemoteWorkspaceRuntime : public RuntimeControlling {
public:
    // The target (the primary host's runtime) is held weakly.
    RemoteWorkspaceRuntime(QString workspaceKey, std::weak_ptr<RuntimeControlling> target);

    const QString& workspaceKey() const { return workspaceKey_; }
    // The eight chat commands that are forwarded, by short name.
    static const QSet<QString>& chatCommands();

    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    // A chat command goes to the target with the same time-out and completion; the
    // completion gets RemoteWorkspaceError::unsupported for any other command and
    // HostLinkError::notConnected once the target is gone, before call returns.
    void call(const QString& command, const QJsonArray& args, double timeoutSeconds,
              CallCompletion completion) override;
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}

private:
    const QString workspaceKey_;
    std::weak_ptr<RuntimeControlling> target_;
};

} // namespace tevra
