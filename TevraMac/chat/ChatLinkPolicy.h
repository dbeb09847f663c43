#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tevra {

// What a click on a link in chat text does, and whether a link's visible text names
// another web host than the one it really opens. Stateless; safe on any thread.
class ChatLinkPolicy {
public:
    struct Verdict {
        enum class Kind { reveal, open, refuse };
        Kind kind = Kind::refuse;
        QUrl url; // reveal only: the standardised file URL

        static Verdict reveal(const QUrl& file) { return {Kind::reveal, file}; }
        static Verdict open() { return {Kind::open, {}}; }
        static Verdict refuse() { return {Kind::refuse, {}}; }
        bool operator==(const Verdict& other) const {
            return kind == other.kind && (kind != Kind::reveal || url == other.url);
        }
    };

    // The outcome reported back to the view that forwarded the click.
    enum class OpenResult { handled, discarded, systemAction };

    // The seam to the desktop: the live one uses the system's URL handler and file
    // manager; tests record the calls instead.
    class Opener {
    public:
        virtual ~Opener() = default;
        virtual void openExternally(const QUrl& url) = 0;
        virtual void revealFile(const QUrl& file) = 0;
    };

    ChatLinkPolicy() = delete;

    static Verdict verdict(const QUrl& url);
    static OpenResult handle(const QUrl& url, Opener& opener);

    // The mail link with only its recipients, subject and body (MailtoLink::safe).
    static QUrl safeMailto(const QUrl& url);

    static std::optional<QString> hostNamed(const QString& label);
    static std::optional<QString> deceptiveTarget(const QString& label, const QUrl& link);
};

} // namespace tevra
