#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace tevra {

// One running copy per user and storage folder. The first copy holds a lock and listens on
// a local socket in the user's runtime folder; a later copy asks it to show its window and
// then ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, failed };

    // `key` names the instance (the storage folder): copies with other keys do not meet.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (primary), or hands the request to the copy that holds it
    // (secondary, after it answered). `failed` when neither worked; the caller may run alone.
    Role claim(int waitMs = 3000);

    // The folder the socket and the lock are in, and the socket's path.
    QString folder() const { return folder_; }
    QString socketPath() const;
    QString error() const { return error_; }

signals:
    // Another copy was started: show the window.
    void activationRequested();

private:
    bool askPrimary(int waitMs);
    void acceptConnections();

    QString folder_;
    QString name_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tevra
