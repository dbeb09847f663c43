#pragma once

// A clock and scheduler the test moves by hand, and a host caller the test answers.

#include "AccountModel.h"
#include "ChatScheduling.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QTemporaryDir>

#include <coroutine>
#include <memory>

namespace tevra::test {

class ManualScheduler : public ChatScheduling {
public:
    struct Item {
        double delay;
        QDateTime at;
        std::function<void()> work;
        bool cancelled = false;
        bool ran = false;
    };

    QDateTime now() const override { return now_; }
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override {
        auto item =
            std::make_shared<Item>(Item{seconds, now_.addMSecs(qint64(seconds * 1000)), std::move(work)});
        items_.append(item);
        return std::make_shared<ChatScheduledWork>([item] { item->cancelled = true; });
    }

    // The delays of work that is still waiting, in the order it was scheduled.
    QList<double> pending() const {
        QList<double> out;
        for (const auto& i : items_)
            if (!i->cancelled && !i->ran)
                out.append(i->delay);
        return out;
    }

    // Moves the clock on, running the work that falls due on the way.
    void advance(double seconds) {
        const QDateTime target = now_.addMSecs(qint64(seconds * 1000));
        for (;;) {
            std::shared_ptr<Item> next;
            for (const auto& i : items_)
                if (!i->cancelled && !i->ran && i->at <= target && (!next || i->at < next->at))
                    next = i;
            if (!next)
                break;
            now_ = next->at;
            next->ran = true;
            next->work();
        }
        now_ = target;
    }

private:
    QDateTime now_ = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    QList<std::shared_ptr<Item>> items_;
};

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
