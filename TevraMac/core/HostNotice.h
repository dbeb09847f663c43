#pragma once

#include <QString>
#include <QUuid>

namespace tevra {

// A notice from a host shown in the window. Identified by `id`.
struct HostNotice {
    QUuid id;
    QString severity;
    QString message;

    // A notice with a fresh id.
    static HostNotice make(const QString& severity, const QString& message) {
        return HostNotice{QUuid::createUuid(), severity, message};
    }

    bool operator==(const HostNotice&) const = default;
};

} // namespace tevra
