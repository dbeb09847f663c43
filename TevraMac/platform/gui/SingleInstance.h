#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace tevra {

// One running copy per storage folder. The first copy holds a lock in the storage folder
// and listens on a local socket in the user's runtime folder; a later copy asks it to show
// its window and then ends. The lock sits with the data it guards, so two copies never
// share a storage folder even when their runtime folders differ.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // primary: this copy runs; secondary: the running copy was asked to show its window;
    // busy: a running copy holds the lock but did not answer (this copy must not run);
    // failed: no lock could be taken at all (the caller may run alone).
    enum class Role { primary, secondary, busy, failed };

    // Copies of other storage folders do not meet. The folder is made (0700) when missing.
    explicit SingleInstance(const QString& storageFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (primary), or hands the request to the copy that holds it
    // (secondary, after it answered). `failed` when neither worked; the caller may run alone.
    Role claim(int waitMs = 3000);

    // The folder the socket is in, the socket's path and the lock's path.
    QString folder() const { return folder_; }
    QString socketPath() const;
    QString lockPath() const;
    QString error() const { return error_; }

signals:
    // Another copy was started: show the window.
    void activationRequested();

private:
    bool askPrimary(int waitMs);
    void acceptConnections();

    QString storage_;
    QString folder_;
    QString name_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tevra
