#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tevra {

class ChatHub;

// Asks a folder host for a fresh pairing QR code and puts it into the host's connection;
// the hub publishes which hosts are at it and what went wrong last. Main thread only.
class PairingRegeneration : public QObject {
    Q_OBJECT

public:
    explicit PairingRegeneration(ChatHub& hub);

    // Does nothing while one runs for the host, or while the host is not ready.
    void regenerate(const QString& hostId);

private:
    void setBusy(const QString& hostId, bool busy);
    void setError(const QString& hostId, const std::optional<QString>& error);

    ChatHub& hub_;
};

} // namespace tevra
