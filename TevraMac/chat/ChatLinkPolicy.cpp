/*
 * Decides what a clicked chat link may do and whether its visible text names a different web host
 * than it opens. For a click, handle() asks verdict() and then calls the opener, passing mail
 * links through MailtoLink first. For the text, deceptiveTarget() has hostNamed() read a host out
 * of the label and compares it with the link's own. No state is kept between calls beyond a
 * constant set of file endings.
 */
#include "ChatLinkPolicy.h"

#include "MailtoLink.h"

#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

namespace tevra {

namespace {

// Endings that make a label such as "notes.md" count as a file name, not a host. They are lower
// case because hostNamed compares them with a lowered host. Some, such as md, sh and rs, are also
// country domains; labels ending in these name no host either.
const QSet<QString>& fileSuffixes() {
    static const QSet<QString> suffixes{"md",  "txt",   "json", "yaml", "yml",  "toml", "lock", "log",
                                        "csv", "pdf",   "png",  "jpg",  "jpeg", "gif",  "svg",  "js",
                                        "ts",  "tsx",   "jsx",  "py",   "rb",   "go",   "rs",   "java",
                                        "kt",  "swift", "dart", "sh",   "html", "css",  "xml",  "sql"};
    return suffixes;
}

bool isTrimmable(QChar c) {
    return c.isSpace(); // white space and line breaks
}

QString trimmedLabel(const QString& label) {
    qsizetype start = 0;
    qsizetype end = label.size();
    while (start < end && isTrimmable(label[start]))
        ++start;
    while (end > start && isTrimmable(label[end - 1]))
        --end;
    return label.mid(start, end - start);
}

// The last label of a host may only be letters, at least two of them (counted as
// user-perceived characters).
bool isLetterLabel(const QString& label) {
    // Steps by grapheme and tests the first code point of each, so a letter followed by a
    // combining accent counts as one letter, not as a letter and a non-letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    qsizetype count = 0;
    qsizetype start = 0;
    while (start < label.size()) {
        // The finder returns -1 when it has no further boundary; the end of the text is used then
        // so that the loop finishes.
        qsizetype next = finder.toNextBoundary();
        if (next < 0)
            next = label.size();
        const char32_t first = QStringView(label).mid(start, next - start).toUcs4().value(0);
        if (!QChar::isLetter(first))
            return false;
        ++count;
        start = next;
    }
    return count >= 2;
}

QString withoutWww(const QString& host) {
    return host.startsWith(u"www.") ? host.mid(4) : host;
}

} // namespace

// A list of what is allowed: web links with a host, mail links, and file links with a path. Any
// other scheme, or none, is refused.
ChatLinkPolicy::Verdict ChatLinkPolicy::verdict(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return Verdict::refuse();
    if (scheme == u"http" || scheme == u"https")
        return url.host().isEmpty() ? Verdict::refuse() : Verdict::open();
    if (scheme == u"mailto")
        return Verdict::open();
    if (scheme == u"file") {
        if (url.path().isEmpty())
            return Verdict::refuse();
        // Resolves dot segments, so "/a/../b" is checked and revealed as "/b".
        return Verdict::reveal(url.adjusted(QUrl::NormalizePathSegments));
    }
    return Verdict::refuse();
}

ChatLinkPolicy::OpenResult ChatLinkPolicy::handle(const QUrl& url, Opener& opener) {
    const Verdict v = verdict(url);
    switch (v.kind) {
    case Verdict::Kind::open:
        opener.openExternally(MailtoLink::isMailto(url) ? MailtoLink::safe(url) : url);
        return OpenResult::systemAction;
    case Verdict::Kind::reveal:
        // A missing file is not passed to the opener, but the click still counts as handled.
        if (QFileInfo::exists(v.url.toLocalFile()))
            opener.revealFile(v.url);
        return OpenResult::handled;
    case Verdict::Kind::refuse:
        break;
    }
    return OpenResult::discarded;
}

QUrl ChatLinkPolicy::safeMailto(const QUrl& url) {
    return MailtoLink::safe(url);
}

// Gives the lower-case host a label appears to name, or nothing. "Example.com/a" gives
// "example.com"; "notes.md" gives nothing because of its ending, and a label with a space inside
// is taken as prose.
std::optional<QString> ChatLinkPolicy::hostNamed(const QString& label) {
    const QString trimmed = trimmedLabel(label);
    if (trimmed.isEmpty() || trimmed.contains(u' '))
        return std::nullopt;
    // A host needs a dot; only non-ASCII text (an ideographic full stop, say) can become
    // one in the URL parser. Most labels are words: spare them the parse.
    if (!trimmed.contains(u'.') && QtPrivate::isAscii(QStringView(trimmed)))
        return std::nullopt;
    const QString lower = trimmed.toLower();
    // Without a scheme QUrl would read "example.com" as a path and report no host. The lowered
    // copy serves only for this test; the host is lowered again after parsing.
    const QString candidate = lower.startsWith(u"http://") || lower.startsWith(u"https://")
                                  ? trimmed
                                  : QStringLiteral("https://") + trimmed;
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    if (!host.contains(u'.'))
        return std::nullopt;
    // Skipping empty parts lets a host with a trailing dot, "example.com.", still end in "com".
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.isEmpty())
        return std::nullopt;
    const QString& last = labels.last();
    if (!isLetterLabel(last) || fileSuffixes().contains(last))
        return std::nullopt;
    return host;
}

// Returns the host that really opens when the label names another, else nothing. The label
// "example.com" on a link to "other.example" gives "other.example".
std::optional<QString> ChatLinkPolicy::deceptiveTarget(const QString& label, const QUrl& link) {
    const QString scheme = link.scheme();
    if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 &&
        scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The label test first: it settles most links (plain words) without building the host.
    const std::optional<QString> named = hostNamed(label);
    if (!named)
        return std::nullopt;
    const QString target = link.host().toLower();
    if (target.isEmpty())
        return std::nullopt;
    if (withoutWww(*named) == withoutWww(target))
        return std::nullopt;
    return target;
}

} // namespace tevra
