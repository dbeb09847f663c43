#pragma once

#include "ChatScheduling.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tevra {

class AccountModel;

// The login code on the clipboard. Whoever pastes the code links this computer to their
// account, so the entry is marked secret for clipboard managers (which then keep no history
// of it), and is taken off the clipboard again when the code expires or the login completes,
// as long as the clipboard still holds it. One per account model, its child, so it outlives
// the login screen that copied the code.
class LoginCodeClipboard : public QObject {
    Q_OBJECT

public:
    // The clipboard manager's hint, and its value for a secret entry.
    static QString hintFormat() { return QStringLiteral("x-kde-passwordManagerHint"); }
    static QByteArray secretHint() { return QByteArrayLiteral("secret"); }

    // Replaces the clipboard's content with the code, marked secret, and watches it.
    static void copy(AccountModel* account, std::shared_ptr<ChatScheduling> clock, const QString& payload,
                     const std::optional<QDateTime>& expiresAt);
    // The watcher of that account, if a code is being watched.
    static LoginCodeClipboard* of(AccountModel* account);

    const QString& payload() const { return payload_; }
    // Takes the code off the clipboard if it is still there; the watch ends.
    void release();

private:
    LoginCodeClipboard(AccountModel* account, std::shared_ptr<ChatScheduling> clock, QString payload,
                       std::optional<QDateTime> expiresAt);
    ~LoginCodeClipboard() override;
    void watchExpiry();
    void stop();

    QPointer<AccountModel> account_;
    std::shared_ptr<ChatScheduling> clock_;
    QString payload_;
    std::optional<QDateTime> expiresAt_;
    std::shared_ptr<ChatScheduledWork> expiry_;
};

} // namespace tevra
