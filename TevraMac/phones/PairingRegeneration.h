#pragma once

#include <QObject>
#include <QString>

namespace tevra {

class PhonesModel;

// Asks a folder host for a fresh pairing QR code and puts it into the host's connection;
// the phones model publishes which hosts are at it and what went wrong last. Main thread only.
class PairingRegeneration : public QObject {
    Q_OBJECT

public:
    explicit PairingRegeneration(PhonesModel& phones);

    // Does nothing while one runs for the host, or while the host is not ready.
    void regenerate(const QString& hostId);

private:
    PhonesModel& phones_;
};

} // namespace tevra
