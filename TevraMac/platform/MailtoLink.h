#pragma once

#include <QUrl>

namespace tevra {

// The one rule for mail links the application hands to the desktop, whoever asks (a click
// in a chat, a host's request): only the recipients, carbon copies, subject and body stay.
// Other header fields (attachments, which some mail clients honour, hidden recipients,
// anything else) are dropped.
class MailtoLink {
public:
    static bool isMailto(const QUrl& url);
    // `url` with only its "to", "cc", "subject" and "body"; the path (the recipients) kept.
    static QUrl safe(const QUrl& url);

private:
    MailtoLink() = delete;
};

} // namespace tevra
