/*
 * Stores secrets through QtKeychain jobs and reports their results as Keychain-style status codes.
 * A get, set or addIfAbsent call goes to one of the replaceable operations, and the system ones
 * hand a job to a single keychain thread and block the caller until it ends or the timeout passes.
 * The outcome returns through state shared by both threads, and statusOf turns it into a code. The
 * class methods then return, try another operation or throw NativeKeychainError, so kItemNotFound
 * and kDuplicateItem steer the logic rather than always meaning failure.
 */
#include "MacKeychainSecrets.h"

#include "NativeKeychainError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tevra {

namespace {

using Status = std::int32_t;

// Keychain jobs finish through signals, so they need a running event loop. They all run on
// one thread of their own, which keeps callers (the main thread included) from re-entering
// their event loops while they wait.
class KeychainThread {
public:
    KeychainThread() : thread_(new QThread) {
        thread_->setObjectName(QStringLiteral("keychain"));
        thread_->start();
        // Calls queued to this object run on the thread it belongs to, which is why it is moved.
        // It has no parent, as an object with a parent cannot change threads.
        context_ = new QObject;
        context_->moveToThread(thread_);
    }
    ~KeychainThread() {
        thread_->quit();
        // A thread that will not stop is left to the process exit rather than destroyed running.
        if (thread_->wait(2000)) {
            // Deleting an object of another thread is allowed here only because that thread has
            // ended.
            delete context_;
            delete thread_;
        }
    }

    static KeychainThread& instance() {
        static KeychainThread shared;
        return shared;
    }

    // `finished` stays false after a timeout while `error` still reads NoError, so `finished` has
    // to be checked first.
    struct Outcome {
        bool finished = false;
        QKeychain::Error error = QKeychain::NoError;
        QByteArray data;
    };

    // Starts the job made by `make` on the keychain thread and waits for its end.
    Outcome run(std::function<QKeychain::Job*()> make, double timeoutSeconds) {
        struct Shared {
            std::mutex mutex;
            std::condition_variable done;
            Outcome outcome;
        };
        // Owned by the caller and the job's handlers together: after a timeout the caller leaves,
        // and a job that ends later still needs somewhere valid to write.
        auto shared = std::make_shared<Shared>();
        QMetaObject::invokeMethod(
            context_,
            [shared, make = std::move(make)] {
                QKeychain::Job* job = make();
                job->setAutoDelete(true);
                // Connected before start(), so that a job that ends at once is not missed.
                QObject::connect(job, &QKeychain::Job::finished, [shared](QKeychain::Job* j) {
                    std::lock_guard lock(shared->mutex);
                    shared->outcome.finished = true;
                    shared->outcome.error = j->error();
                    // Only a read job carries data; for write and delete jobs the cast gives null
                    // and `data` stays empty.
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                        shared->outcome.data = read->binaryData();
                    shared->done.notify_all();
                });
                job->start();
            },
            Qt::QueuedConnection);
        // The predicate covers a job that finished before the wait began, as well as spurious
        // wake-ups. A timeout does not cancel the job: a write reported as timed out may still
        // take effect. Calling this from the keychain thread itself would block the very loop that
        // has to run the job.
        std::unique_lock lock(shared->mutex);
        shared->done.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                              [&] { return shared->outcome.finished; });
        return shared->outcome;
    }

private:
    QThread* thread_;
    QObject* context_ = nullptr;
};

// A job that did not end in time counts as a store waiting for the user, so it gives
// kInteractionNotAllowed (-25308), while EntryNotFound gives kItemNotFound (-25300). Errors
// without a code of their own end as kInternal.
Status statusOf(const KeychainThread::Outcome& outcome) {
    if (!outcome.finished)
        return NativeKeychainError::kInteractionNotAllowed;
    switch (outcome.error) {
    case QKeychain::NoError:
        return NativeKeychainError::kSuccess;
    case QKeychain::EntryNotFound:
        return NativeKeychainError::kItemNotFound;
    case QKeychain::AccessDeniedByUser:
        return NativeKeychainError::kUserCanceled;
    case QKeychain::AccessDenied:
        return NativeKeychainError::kAuthFailed;
    case QKeychain::NoBackendAvailable:
        return NativeKeychainError::kNotAvailable;
    case QKeychain::NotImplemented:
        return NativeKeychainError::kUnimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return NativeKeychainError::kInternal;
}

KeychainThread::Outcome readItem(const MacKeychainSecrets::Query& q, double timeout) {
    // The query is captured by value because the job may be created after the caller has timed out
    // and gone.
    return KeychainThread::instance().run(
        [q] {
            auto* job = new QKeychain::ReadPasswordJob(q.service);
            job->setKey(q.account);
            return job;
        },
        timeout);
}

Status writeItem(const MacKeychainSecrets::Query& q, const QByteArray& data, double timeout) {
    return statusOf(KeychainThread::instance().run(
        [q, data] {
            auto* job = new QKeychain::WritePasswordJob(q.service);
            job->setKey(q.account);
            job->setBinaryData(data);
            return job;
        },
        timeout));
}

} // namespace

// The Secret Service has no update-only or add-only call: both look first. Another process
// can slip in between; the Keychain's first-writer-wins holds within this process only.
MacKeychainSecrets::Operations MacKeychainSecrets::Operations::system(double timeoutSeconds) {
    Operations ops;
    ops.read = [timeoutSeconds](const Query& q) {
        const KeychainThread::Outcome outcome = readItem(q, timeoutSeconds);
        ReadResult result{statusOf(outcome), std::nullopt};
        // Data is set only on success, so an item stored empty is still told apart from one that
        // could not be read.
        if (result.status == NativeKeychainError::kSuccess)
            result.data = outcome.data;
        return result;
    };
    ops.update = [timeoutSeconds](const Query& q, const QByteArray& data) {
        // Looking and writing each get the full timeout, so with 10 s an update can take up to 20
        // s.
        const Status found = statusOf(readItem(q, timeoutSeconds));
        if (found != NativeKeychainError::kSuccess)
            return found;
        return writeItem(q, data, timeoutSeconds);
    };
    ops.add = [timeoutSeconds](const Query& q, const QByteArray& data) {
        const Status found = statusOf(readItem(q, timeoutSeconds));
        if (found == NativeKeychainError::kSuccess)
            return NativeKeychainError::kDuplicateItem;
        // Only a clear "not found" allows the write. Treating a timeout or a denial as absence
        // could overwrite an existing secret.
        if (found != NativeKeychainError::kItemNotFound)
            return found;
        return writeItem(q, data, timeoutSeconds);
    };
    ops.remove = [timeoutSeconds](const Query& q) {
        return statusOf(KeychainThread::instance().run(
            [q] {
                auto* job = new QKeychain::DeletePasswordJob(q.service);
                job->setKey(q.account);
                return job;
            },
            timeoutSeconds));
    };
    return ops;
}

MacKeychainSecrets::MacKeychainSecrets(QString service, Operations operations)
    : service_(std::move(service)), operations_(std::move(operations)) {}

std::optional<QString> MacKeychainSecrets::get(const QString& key) {
    const ReadResult result = operations_.read(base(key));
    if (result.status == NativeKeychainError::kItemNotFound)
        return std::nullopt;
    if (result.status != NativeKeychainError::kSuccess)
        throw NativeKeychainError{QStringLiteral("read"), result.status};
    if (!result.data)
        throw NativeKeychainError{QStringLiteral("read"), NativeKeychainError::kDecodeFailed};
    // Stateless makes a sequence cut off at the end an error: a lone byte 0xC3 is refused instead
    // of being held for a next call. The conversion to QString does the decoding, so hasError()
    // means something only after it.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*result.data);
    if (decoder.hasError())
        throw NativeKeychainError{QStringLiteral("read"), NativeKeychainError::kDecodeFailed};
    return text;
}

void MacKeychainSecrets::set(const QString& key, const QString& value) {
    // An empty value removes the item, and removing one that does not exist counts as success.
    if (value.isEmpty()) {
        const Status status = operations_.remove(base(key));
        if (status != NativeKeychainError::kSuccess && status != NativeKeychainError::kItemNotFound)
            throw NativeKeychainError{QStringLiteral("remove"), status};
        return;
    }
    const QByteArray data = value.toUtf8();
    // Update comes first and add follows only when the item is absent. Any other status is thrown,
    // so a locked store does not lead to a second attempt.
    const Status updated = operations_.update(base(key), data);
    if (updated == NativeKeychainError::kSuccess)
        return;
    if (updated != NativeKeychainError::kItemNotFound)
        throw NativeKeychainError{QStringLiteral("save"), updated};
    const Status added = operations_.add(base(key), data);
    if (added != NativeKeychainError::kSuccess)
        throw NativeKeychainError{QStringLiteral("save"), added};
}

// The first writer wins: if "a" is stored and a caller offers "b", add answers kDuplicateItem and
// the caller gets "a" back. Callers must use the returned value, not the one they passed.
QString MacKeychainSecrets::addIfAbsent(const QString& key, const QString& value) {
    const Status added = operations_.add(base(key), value.toUtf8());
    if (added == NativeKeychainError::kSuccess)
        return value;
    if (added != NativeKeychainError::kDuplicateItem)
        throw NativeKeychainError{QStringLiteral("save"), added};
    if (std::optional<QString> existing = get(key))
        return *existing;
    // Reached when the item was there for add but gone by the time get looked.
    throw NativeKeychainError{QStringLiteral("save"), NativeKeychainError::kDuplicateItem};
}

// The null string is empty, so set takes its removal branch.
void MacKeychainSecrets::remove(const QString& key) {
    set(key, QString());
}

} // namespace tevra
