#include "SingleInstance.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace tevra;
using namespace tevra::test;

namespace {

// A runtime folder of the test's own, private as the user's is.
class RuntimeFolder {
public:
    RuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// Claims in another thread, as a second process would, while this thread serves the first.
SingleInstance::Role claimElsewhere(const QString& key) {
    std::atomic<int> role{-1};
    std::thread other([&] {
        SingleInstance second(key);
        role = int(second.claim(3000));
    });
    waitUntil([&] { return role.load() >= 0; }, 8000);
    other.join();
    return SingleInstance::Role(role.load());
}

} // namespace

TEST(SingleInstanceTest, SecondCopyAsksTheFirstToShowItsWindow) {
    RuntimeFolder runtime;
    SingleInstance first(QStringLiteral("/home/u/.local/share/Tevra"));
    EXPECT_EQ(first.folder(), runtime.path());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFile::ReadOther | QFile::WriteOther), 0);

    EXPECT_EQ(claimElsewhere(QStringLiteral("/home/u/.local/share/Tevra")), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }, 2000));
    EXPECT_EQ(claimElsewhere(QStringLiteral("/home/u/.local/share/Tevra")), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 2; }, 2000));

    // Another storage folder is another instance.
    SingleInstance other(QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(other.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, ALockLeftByACrashedCopyIsTakenOver) {
    RuntimeFolder runtime;
    const QString key = QStringLiteral("/data/Tevra");
    SingleInstance probe(key);
    const QString lockPath = probe.socketPath().chopped(int(qstrlen(".sock"))) + QStringLiteral(".lock");
    {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // QLockFile's own form: pid, application name, host name; the pid is gone.
        lock.write("999999\n");
        lock.write(QCoreApplication::applicationName().toUtf8() + "\n");
        lock.write(QHostInfo::localHostName().toUtf8() + "\n");
    }
    // A stale socket file too.
    QFile stale(probe.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance again(key);
    EXPECT_EQ(again.claim(1500), SingleInstance::Role::primary) << again.error().toStdString();
}

TEST(SingleInstanceTest, ACopyThatHoldsTheLockButNeverAnswersLetsTheOtherRunAlone) {
    RuntimeFolder runtime;
    const QString key = QStringLiteral("/data/Silent");
    SingleInstance silent(key);
    const QString lockPath = silent.socketPath().chopped(int(qstrlen(".sock"))) + QStringLiteral(".lock");
    QLockFile held(lockPath);
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance late(key);
    EXPECT_EQ(late.claim(600), SingleInstance::Role::failed);
    EXPECT_FALSE(late.error().isEmpty());
}
