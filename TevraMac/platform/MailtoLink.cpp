/*
 * Builds a fresh mailto link from the path and the permitted query fields, so nothing else of the
 * given URL carries over; safe() does not test the scheme, which is what isMailto() is for.
 */
#include "MailtoLink.h"

#include <QSet>
#include <QUrlQuery>

namespace tevra {

bool MailtoLink::isMailto(const QUrl& url) {
    return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

QUrl MailtoLink::safe(const QUrl& url) {
    static const QSet<QString> kept{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("subject"),
                                    QStringLiteral("body")};
    QUrl safe;
    safe.setScheme(QStringLiteral("mailto"));
    safe.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    QUrlQuery out;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        // The key is decoded and lower-cased only for the comparison, so "%42cc" is seen as "bcc"
        // and dropped. The encoded forms are what is added, so a "%26" in a body does not start a
        // new field.
        if (kept.contains(QUrl::fromPercentEncoding(key.toUtf8()).toLower()))
            out.addQueryItem(key, value);
    }
    if (!out.isEmpty())
        safe.setQuery(out.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return safe;
}

} // namespace tevra
