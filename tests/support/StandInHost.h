#pragma once

// Shared by the supervisor and fleet tests: a place for stand-in hosts to run, a recorder
// of what a runtime reports, and a check that no host outlives its test.

#include "AppProfile.h"
#include "RuntimeControlling.h"
#include "RuntimeLayout.h"
#include "RuntimeSupervisor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <mutex>

namespace tevra::test {

inline RuntimeLayout standInLayout() {
    QString build = qEnvironmentVariable("TEVRA_BUILD_DIR");
#ifdef TEVRA_TEST_BUILD_DIR
    if (build.isEmpty())
        build = QStringLiteral(TEVRA_TEST_BUILD_DIR);
#endif
    return RuntimeLayout{build + QStringLiteral("/resources")};
}

// Everything one runtime reported, safe to read from the test thread.
class Recorder {
public:
    void attach(RuntimeControlling& runtime) {
        runtime.setOnEvent([this](const RuntimeEvent& e) {
            std::lock_guard g(mutex_);
            events_.append(e);
        });
        runtime.setOnLog([this](const QString& line) {
            std::lock_guard g(mutex_);
            logs_.append(line);
        });
        runtime.setOnDesktopEvent([this](const QJsonObject& e) {
            std::lock_guard g(mutex_);
            desktop_.append(e);
        });
    }
    QList<RuntimeEvent> events() const {
        std::lock_guard g(mutex_);
        return events_;
    }
    QList<RuntimeEvent> events(const QString& method) const {
        QList<RuntimeEvent> found;
        for (const auto& e : events())
            if (e.method == method)
                found.append(e);
        return found;
    }
    QStringList logs() const {
        std::lock_guard g(mutex_);
        return logs_;
    }
    QList<QJsonObject> desktopEvents() const {
        std::lock_guard g(mutex_);
        return desktop_;
    }
    void clear() {
        std::lock_guard g(mutex_);
        events_.clear();
        logs_.clear();
        desktop_.clear();
    }
    // Waits until `count` events named `method` have arrived; returns the last of them.
    std::optional<RuntimeEvent> waitFor(const QString& method, int count = 1, int timeoutMs = 10000) const {
        if (!waitUntil([&] { return events(method).size() >= count; }, timeoutMs))
            return std::nullopt;
        return events(method).value(count - 1);
    }
    bool waitForLog(const QString& line, int timeoutMs = 10000) const {
        return waitUntil([&] { return logs().contains(line); }, timeoutMs);
    }

private:
    mutable std::mutex mutex_;
    QList<RuntimeEvent> events_;
    QStringList logs_;
    QList<QJsonObject> desktop_;
};

inline bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A storage folder of its own, the stand-in's test controls, and the pids it started.
class StandInPlace {
public:
    StandInPlace() {
        QDir().mkpath(workspace());
        profile.appName = QStringLiteral("Tevra");
        profile.storageURL = root.path() + QStringLiteral("/store");
        profile.hostDataURL = profile.storageURL + QStringLiteral("/host");
        profile.keychainService = QStringLiteral("test");
    }
    // Kills (and reports) every stand-in of this place that is still running.
    ~StandInPlace() {
        for (qint64 pid : pids()) {
            if (!processAlive(pid) || !isOurs(pid))
                continue;
            ADD_FAILURE() << "stand-in host " << pid << " was left running";
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    QString workspace() const { return root.path() + QStringLiteral("/work space"); }

    // The real supervisor of a stand-in host for this place's workspace; a primary host serves
    // the local server and the account, as the application's main folder does.
    std::shared_ptr<RuntimeSupervisor> supervisor(std::shared_ptr<ChatStoreKeyProvider> keys,
                                                  bool primary = true) const {
        NativeSettings settings;
        settings.workspacePath = workspace();
        RuntimeSupervisor::Options options;
        options.layout = standInLayout();
        return std::make_shared<RuntimeSupervisor>(profile, settings, primary, std::move(keys), primary,
                                                   options);
    }

    void controls(const QJsonObject& controls) const {
        QDir().mkpath(profile.hostDataURL);
        QFile f(profile.hostDataURL + QStringLiteral("/standin.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(controls).toJson(QJsonDocument::Compact));
    }

    QList<qint64> pids() const {
        QFile f(profile.hostDataURL + QStringLiteral("/standin-pids"));
        QList<qint64> list;
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                list.append(line.toLongLong());
        return list;
    }

    // The replies the application gave to the stand-in's host requests, in order (only
    // recorded under the control {"recordReplies": true}).
    QList<QJsonObject> replies() const {
        QFile f(profile.hostDataURL + QStringLiteral("/standin-replies.jsonl"));
        QList<QJsonObject> list;
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        return list;
    }

    QTemporaryDir root;
    AppProfile profile;

private:
    // Only a process whose environment names this place's data folder is ours to kill.
    bool isOurs(qint64 pid) const {
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!env.open(QIODevice::ReadOnly))
            return false;
        return env.readAll().contains(QByteArray("TEVRA_DATA_DIR=") + QFile::encodeName(profile.hostDataURL));
    }
};

} // namespace tevra::test
