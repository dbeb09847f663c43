#pragma once

#include "ChatHub.h"

#include <QJsonArray>

namespace tevra::test {

// A host that answers every call at once with one reply the test sets.
class AnsweringRuntime : public RuntimeControlling {
public:
    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    void call(const QString&, const QJsonArray&, double, CallCompletion completion) override {
        completion(CallResult::success(reply));
    }
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}
    QJsonObject reply;
};

} // namespace tevra::test
