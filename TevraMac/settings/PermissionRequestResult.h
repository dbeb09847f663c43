#pragma once

#include <QString>

namespace tevra {

// How one permission request ended.
struct PermissionRequestResult {
    enum class Kind {
        done,      // the request ran; a check tells what it changed
        cancelled, // given up before it ran: nothing to report
        failed     // it could not run
    };

    Kind kind = Kind::done;
    // For a failure: where it comes from and its code, for the error line.
    QString domain;
    qint64 code = 0;
    // For a failure that has its own sentence for people; it is shown as it is.
    QString message;

    static PermissionRequestResult done() { return {}; }
    static PermissionRequestResult cancelled() { return {Kind::cancelled, {}, 0, {}}; }
    static PermissionRequestResult failed(const QString& domain, qint64 code, const QString& message = {}) {
        return {Kind::failed, domain, code, message};
    }

    bool operator==(const PermissionRequestResult&) const = default;
};

} // namespace tevra
