#include "SingleInstance.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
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
    RuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")) { use(dir_.path()); }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved_); }
    QString path() const { return dir_.path(); }
    // Another runtime folder, as another login session of the same user has.
    void use(const QString& path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// Claims in another thread, as a second process would, while this thread serves the first.
SingleInstance::Role claimElsewhere(const QString& storage, int waitMs = 3000) {
    std::atomic<int> role{-1};
    std::thread other([&] {
        SingleInstance second(storage);
        role = int(second.claim(waitMs));
    });
    waitUntil([&] { return role.load() >= 0; }, waitMs + 5000);
    other.join();
    return SingleInstance::Role(role.load());
}

} // namespace

TEST(SingleInstanceTest, SecondCopyAsksTheFirstToShowItsWindow) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    const QString storage = data.path() + QStringLiteral("/Tevra");
    SingleInstance first(storage);
    EXPECT_EQ(first.folder(), runtime.path());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary) << first.error().toStdString();
    EXPECT_TRUE(QFile::exists(first.lockPath()));
    EXPECT_TRUE(first.lockPath().startsWith(storage));
    // The storage folder made for the lock is this user's alone, and so is the socket.
    EXPECT_EQ(QFile::permissions(storage) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFile::ReadOther | QFile::WriteOther), 0);

    EXPECT_EQ(claimElsewhere(storage), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }, 2000));
    EXPECT_EQ(claimElsewhere(storage), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 2; }, 2000));

    // Another storage folder is another instance.
    SingleInstance other(data.path() + QStringLiteral("/Elsewhere"));
    EXPECT_EQ(other.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, ACopyFromAnotherSessionNeverSharesTheStorageFolder) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    QTemporaryDir otherRuntime;
    const QString storage = data.path() + QStringLiteral("/Tevra");
    SingleInstance first(storage);
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    // A second login session has its own runtime folder: it cannot reach the first copy,
    // and must not run beside it.
    runtime.use(otherRuntime.path());
    EXPECT_EQ(claimElsewhere(storage, 600), SingleInstance::Role::busy);
}

TEST(SingleInstanceTest, ALockLeftByACrashedCopyIsTakenOver) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    SingleInstance probe(data.path());
    {
        QFile lock(probe.lockPath());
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
    SingleInstance again(data.path());
    EXPECT_EQ(again.claim(1500), SingleInstance::Role::primary) << again.error().toStdString();
}

TEST(SingleInstanceTest, ACopyThatHoldsTheLockButNeverAnswersKeepsOthersOut) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    SingleInstance silent(data.path());
    QLockFile held(silent.lockPath());
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance late(data.path());
    EXPECT_EQ(late.claim(600), SingleInstance::Role::busy);
    EXPECT_FALSE(late.error().isEmpty());
}
