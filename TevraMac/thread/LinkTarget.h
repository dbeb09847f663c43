#pragma once

#include <QString>
#include <QUrl>

namespace tevra {

// Where a run of styled text links to. Most links in agent answers are plain web
// addresses that are only ever drawn, never opened: those keep their source text and are
// parsed when asked for. Anything else is parsed at once. Immutable, so safe to share
// between threads.
class LinkTarget {
public:
    LinkTarget() = default;
    LinkTarget(const QUrl& url) : m_url(url) {} // NOLINT(google-explicit-constructor): a URL is a target

    // The same target as QUrl(source) in tolerant mode.
    static LinkTarget fromSource(const QString& source);

    bool isEmpty() const { return m_source.isEmpty() && m_url.isEmpty(); }
    bool isValid() const { return !m_source.isEmpty() || m_url.isValid(); }
    QUrl url() const { return m_source.isEmpty() ? m_url : QUrl(m_source); }
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const {
        return url().toString(options);
    }

    bool operator==(const LinkTarget& other) const;

    // Whether QUrl takes `source` as a valid, non-empty address with nothing to repair:
    // an http or https address with a plain host name and a plain path.
    static bool isPlainWebAddress(QStringView source);

private:
    QString m_source; // a plain web address not parsed yet; empty when m_url holds the target
    QUrl m_url;
};

} // namespace tevra
