#pragma once

// A clock and scheduler the test moves by hand, and a host caller the test answers.

#include "AccountModel.h"
#include "ChatScheduling.h"
#include "ManualScheduler.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QTemporaryDir>

#include <coroutine>
#include <memory>

namespace tevra::test {

// Every call the model makes, each answered when the test says (or at once by a standing
// answer). Answers always arrive in a later turn of the event loop, as a host's do.
class ScriptedHost {
public:
    struct Reply {
        std::optional<CallResult> result;
        std::coroutine_handle<> waiter;
    };
    struct Call {
        QString command;
        QJsonArray args;
        double timeout;
        std::shared_ptr<Reply> reply;
        int caller; // which caller() made it
    };

    AccountModel::Caller caller() {
        const int id = ++callers_;
        return [this, id](QString command, QJsonArray args, double timeout) {
            auto reply = std::make_shared<Reply>();
            calls_.append(Call{command, args, timeout, reply, id});
            if (standing_.contains(command))
                answer(reply, standing_.value(command));
            return wait(reply);
        };
    }

    // Every later call of `command` gets this answer.
    void always(const QString& command, CallResult result) { standing_.insert(command, std::move(result)); }
    void always(const QString& command, const char* jsonReply) {
        always(command, CallResult::success(parse(jsonReply)));
    }

    // Answers the oldest open call of `command`; false when there is none.
    bool answer(const QString& command, CallResult result) {
        for (Call& c : calls_) {
            if (c.command == command && !c.reply->result) {
                answer(c.reply, std::move(result));
                return true;
            }
        }
        return false;
    }
    bool answer(const QString& command, const char* jsonReply) {
        return answer(command, CallResult::success(parse(jsonReply)));
    }

    QList<Call> calls(const QString& command = QString()) const {
        QList<Call> out;
        for (const Call& c : calls_)
            if (command.isEmpty() || c.command == command)
                out.append(c);
        return out;
    }
    int count(const QString& command) const { return int(calls(command).size()); }
    int open(const QString& command) const {
        int n = 0;
        for (const Call& c : calls_)
            n += (c.command == command && !c.reply->result) ? 1 : 0;
        return n;
    }

    static std::optional<QJsonValue> parse(const char* jsonReply) {
        if (!jsonReply)
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + jsonReply + "]");
        return doc.array().at(0);
    }

private:
    struct Awaiter {
        std::shared_ptr<Reply> reply;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            reply->waiter = h;
            if (reply->result)
                resumeLater(reply);
        }
        CallResult await_resume() const { return *reply->result; }
    };

    // A named awaiter: GCC 12 destroys an aggregate temporary of a co_await twice.
    static QCoro::Task<CallResult> wait(std::shared_ptr<Reply> reply) {
        Awaiter awaiter{std::move(reply)};
        co_return co_await awaiter;
    }

    static void resumeLater(const std::shared_ptr<Reply>& reply) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [reply] {
                if (auto h = std::exchange(reply->waiter, nullptr))
                    h.resume();
            },
            Qt::QueuedConnection);
    }

    static void answer(const std::shared_ptr<Reply>& reply, CallResult result) {
        reply->result = std::move(result);
        if (reply->waiter)
            resumeLater(reply);
    }

    QList<Call> calls_;
    QHash<QString, CallResult> standing_;
    int callers_ = 0;
};

// Runs everything queued on the main loop, including what that queues in turn.
inline void drain() {
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace tevra::test
