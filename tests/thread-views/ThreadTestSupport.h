#pragma once

// A chat hub fed by a fake host, for the thread views: the test answers the hub's host calls
// (chat lists, message pages) and drives time through a scheduler of its own.

#include "ChatHub.h"
#include "ChatScheduling.h"
#include "ManualScheduler.h"
#include "RuntimeControlling.h"
#include "ScriptedRuntime.h"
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

    HubFixture()
        : scheduler(std::make_shared<ManualScheduler>()), runtime(std::make_shared<ScriptedRuntime>()) {
        hub = std::make_unique<ChatHub>(scheduler);
        hub->attachHost(host, host, true, runtime);
        hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    }

    void listChats(const QJsonArray& chats) {
        if (runtime->open(QStringLiteral("tevra.desktop.chats")).isEmpty()) {
            hub->refreshChats(host);
            drain();
        }
        EXPECT_TRUE(runtime->replyLatest(QStringLiteral("tevra.desktop.chats"),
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
        EXPECT_TRUE(runtime->replyLatest(
            QStringLiteral("tevra.desktop.chatMessages"),
            QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), more}}));
        drain();
    }

    std::shared_ptr<ManualScheduler> scheduler;
    std::shared_ptr<ScriptedRuntime> runtime;
    std::unique_ptr<ChatHub> hub;
};

// Saves a picture of the widget in grabs/ beside the test program, to look at.
inline void grab(QWidget& widget, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(dir);
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The assistant answer "streamed" of chat c1 as it stands now, sent live by the host: each
// call is the next chunk of a streamed answer.
inline void streamAnswer(HubFixture& f, const QString& text) {
    f.hub->desktopEvent(
        HubFixture::host,
        QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                    {QStringLiteral("sessionId"), QStringLiteral("c1")},
                    {QStringLiteral("message"),
                     wireMessage(QStringLiteral("streamed"), QStringLiteral("assistant"), text, 1.8e12)}});
}

} // namespace tevra::test
