#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QUrl>

namespace tevra {

// Where a run of styled text links to. Most links in agent answers are plain web
// addresses that are only ever drawn, never opened: those keep their source text and are
// parsed when asked for. Anything else is parsed at once. One pointer, shared between
// copies and never changed, so safe to share between threads.
class LinkTarget {
public:
    LinkTarget() = default;
    LinkTarget(const QUrl& url); // NOLINT(google-explicit-constructor): a URL is a target

    // The same target as QUrl(source) in tolerant mode, with the title a link gave it.
    static LinkTarget fromSource(const QString& source, const QString& title = QString());

    // The title of a markdown link ("[a](url "title")"); empty for most.
    QString title() const { return d ? d->title : QString(); }
    // The same target without a title.
    LinkTarget withoutTitle() const;

    bool isEmpty() const { return !d || (d->source.isEmpty() && d->url.isEmpty()); }
    bool isValid() const { return d && (!d->source.isEmpty() || d->url.isValid()); }
    QUrl url() const {
        if (!d)
            return QUrl();
        return d->source.isEmpty() ? d->url : QUrl(d->source);
    }
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const {
        return url().toString(options);
    }
    // The host as the address writes it: its ASCII form (an international name in its
    // encoded form), lower-cased.
    QString asciiHost() const;

    // The same place: titles do not count.
    bool operator==(const LinkTarget& other) const;

    // Whether QUrl takes `source` as a valid, non-empty address with nothing to repair:
    // an http or https address with a plain host name and a plain path.
    static bool isPlainWebAddress(QStringView source);

private:
    struct Data : QSharedData {
        QString source; // a plain web address not parsed yet; empty when `url` holds the target
        QUrl url;
        QString title;
    };
    QExplicitlySharedDataPointer<Data> d;
};

} // namespace tevra
