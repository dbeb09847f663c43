#pragma once

// A chat hub fed by a fake host, for the thread views: the test answers the hub's host calls
// (chat lists, message pages) and drives time through a scheduler of its own.

#include "ChatHub.h"
#include "ChatScheduling.h"
#include "RuntimeControlling.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tevra::test {

class FakeScheduler : public ChatScheduling {
public:
    QDateTime now() const override { return base_.addMSecs(qint64(elapsed_ * 1000)); }
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override {
        const int id = next_++;
        pending_.insert({id, Item{elapsed_ + std::max(0.0, seconds), std::move(work)}});
        return std::make_shared<ChatScheduledWork>([this, id] { pending_.erase(id); });
    }
    void advance(double seconds) {
        const double target = elapsed_ + seconds;
        for (;;) {
            auto due = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->second.at <= target + 1e-9 &&
                    (due == pending_.end() || it->second.at < due->second.at))
                    due = it;
            }
            if (due == pending_.end())
                break;
            elapsed_ = std::max(elapsed_, due->second.at);
            auto work = std::move(due->second.work);
            pending_.erase(due);
            work();
        }
        elapsed_ = target;
    }

private:
    struct Item {
        double at;
        std::function<void()> work;
    };
    QDateTime base_ = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    double elapsed_ = 0;
    int next_ = 0;
    std::map<int, Item> pending_;
};

class FakeRuntime : public RuntimeControlling {
public:
    struct Call {
        QString command;
        QJsonArray args;
        CallCompletion completion;
        bool answered = false;
    };
    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    void call(const QString& command, const QJsonArray& args, double, CallCompletion completion) override {
        calls.append(Call{command, args, std::move(completion)});
    }
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}

    int open(const QString& command) const {
        for (int i = int(calls.size()) - 1; i >= 0; --i) {
            if (calls[i].command == command && !calls[i].answered)
                return i;
        }
        return -1;
    }
    bool reply(const QString& command, const QJsonValue& value) {
        const int i = open(command);
        if (i < 0)
            return false;
        calls[i].answered = true;
        calls[i].completion(CallResult::success(value));
        return true;
    }
    QList<Call> calls;
};

inline void drain() {
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

inline QJsonObject wireMessage(const QString& id, const QString& role, const QString& text,
                               double at = 1.7e12) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("createdAt"), at},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("text"), text}};
}

// One host "/w/App" with chats, a chat selected and its newest page answered.
class HubFixture {
public:
    static inline const QString host = QStringLiteral("/w/App");

    HubFixture() : scheduler(std::make_shared<FakeScheduler>()), runtime(std::make_shared<FakeRuntime>()) {
        hub = std::make_unique<ChatHub>(scheduler);
        hub->attachHost(host, host, true, runtime);
        hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    }

    void listChats(const QJsonArray& chats) {
        if (runtime->open(QStringLiteral("tevra.desktop.chats")) < 0) {
            hub->refreshChats(host);
            drain();
        }
        EXPECT_TRUE(runtime->reply(QStringLiteral("tevra.desktop.chats"),
                                   QJsonObject{{QStringLiteral("chats"), chats},
                                               {QStringLiteral("workspace"), QJsonObject{}},
                                               {QStringLiteral("storeId"), QStringLiteral("store")}}));
        drain();
    }
    static QJsonObject chat(const QString& id, const QString& title = QStringLiteral("A chat"),
                            bool working = false, const QString& status = QString()) {
        QJsonObject c{
            {QStringLiteral("sessionId"), id},
            {QStringLiteral("lastMessageAt"), 1.7e12},
            {QStringLiteral("title"), title},
            {QStringLiteral("agentType"), id.startsWith(QStringLiteral("codex-")) ? "codex" : "claude"}};
        if (working) {
            c.insert(QStringLiteral("working"), true);
            c.insert(QStringLiteral("statusText"), status);
        }
        return c;
    }
    ChatKey select(const QString& session) {
        const ChatKey key{host, session};
        hub->select(key);
        drain();
        return key;
    }
    void answerPage(const QJsonArray& messages, bool more = false) {
        EXPECT_TRUE(runtime->reply(
            QStringLiteral("tevra.desktop.chatMessages"),
            QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), more}}));
        drain();
    }

    std::shared_ptr<FakeScheduler> scheduler;
    std::shared_ptr<FakeRuntime> runtime;
    std::unique_ptr<ChatHub> hub;
};

// Saves a picture of the widget in grabs/ beside the test program, to look at.
inline void grab(QWidget& widget, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(dir);
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace tevra::test
