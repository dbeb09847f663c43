#include "LinkTarget.h"

#include <array>
#include <string_view>

namespace tevra {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Where the scheme and host of a plain web address end.
qsizetype hostEnd(QStringView source) {
    const qsizetype slash = source.indexOf(u'/', source.indexOf(u"://") + 3);
    return slash < 0 ? source.size() : slash;
}

// What may stand in a plain path: letters, digits and "-._~/?=&#".
constexpr std::array<bool, 128> plainPathChars = [] {
    std::array<bool, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    for (char c : std::string_view("-._~/?=&#"))
        table[size_t(c)] = true;
    return table;
}();

// What may stand in a plain host name: letters, digits, "-" and ".".
constexpr std::array<bool, 128> hostChars = [] {
    std::array<bool, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    table[size_t('-')] = true;
    table[size_t('.')] = true;
    return table;
}();

bool isPlainPathChar(char16_t c) {
    return c < 128 && plainPathChars[c];
}

} // namespace

bool LinkTarget::isPlainWebAddress(QStringView source) {
    const char16_t* p = source.utf16();
    const qsizetype n = source.size();
    qsizetype i;
    if (n < 7 || __builtin_memcmp(p, u"http", 4 * sizeof(char16_t)) != 0)
        return false;
    if (__builtin_memcmp(p + 4, u"://", 3 * sizeof(char16_t)) == 0)
        i = 7;
    else if (n >= 8 && p[4] == u's' && __builtin_memcmp(p + 5, u"://", 3 * sizeof(char16_t)) == 0)
        i = 8;
    else
        return false;
    // The host ends at the first "/" or the end, and holds only letters, digits, hyphens and
    // dots: labels of letters, digits and hyphens that start and end with a letter or digit,
    // at most 63 long, without the "--" of an encoded international label; the last label
    // starts with a letter, so the name is never read as an IPv4 address.
    const qsizetype hostStart = i;
    for (qsizetype labelStart = i;; ++i) {
        const char16_t c = i < n ? p[i] : u'/';
        if (c == u'.' || c == u'/') {
            const qsizetype length = i - labelStart;
            if (length == 0 || length > 63 || p[labelStart] == u'-' || p[i - 1] == u'-' ||
                (length >= 4 && p[labelStart + 2] == u'-' && p[labelStart + 3] == u'-'))
                return false;
            if (c == u'/') {
                if (!isAsciiLetter(p[labelStart]))
                    return false;
                break;
            }
            labelStart = i + 1;
        } else if (c >= 128 || !hostChars[c]) {
            return false;
        }
    }
    if (i - hostStart > 253)
        return false;
    bool fragment = false;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (!isPlainPathChar(c))
            return false;
        if (c == u'#') {
            if (fragment)
                return false;
            fragment = true;
        }
    }
    return true;
}

LinkTarget::LinkTarget(const QUrl& url) : d(new Data) {
    d->url = url;
}

LinkTarget LinkTarget::fromSource(const QString& source, const QString& title) {
    LinkTarget target;
    target.d = new Data;
    if (isPlainWebAddress(source))
        target.d->source = source;
    else
        target.d->url = QUrl(source);
    target.d->title = title;
    return target;
}

LinkTarget LinkTarget::withoutTitle() const {
    if (!d || d->title.isEmpty())
        return *this;
    LinkTarget plain;
    plain.d = new Data(*d);
    plain.d->title.clear();
    return plain;
}

QString LinkTarget::asciiHost() const {
    if (!d)
        return QString();
    if (!d->source.isEmpty()) {
        // A plain address is ASCII already: its host is what stands between "://" and the path.
        const qsizetype start = d->source.indexOf(u"://") + 3;
        return d->source.mid(start, hostEnd(d->source) - start).toLower();
    }
    return d->url.host(QUrl::EncodeUnicode).toLower();
}

bool LinkTarget::operator==(const LinkTarget& other) const {
    if (d == other.d)
        return true;
    static const QString none;
    const QString& source = d ? d->source : none;
    const QString& otherSource = other.d ? other.d->source : none;
    if (!source.isEmpty() && source == otherSource)
        return true;
    if (source.isEmpty() && otherSource.isEmpty())
        return url() == other.url();
    // An empty target never equals a plain address: spare the parse.
    if (isEmpty() || other.isEmpty())
        return false;
    if (!source.isEmpty() && !otherSource.isEmpty()) {
        // Parsing a plain address changes only the case of its host.
        const qsizetype a = hostEnd(source);
        const qsizetype b = hostEnd(otherSource);
        return a == b &&
               QStringView(source).left(a).compare(QStringView(otherSource).left(b), Qt::CaseInsensitive) ==
                   0 &&
               QStringView(source).mid(a) == QStringView(otherSource).mid(b);
    }
    return url() == other.url();
}

} // namespace tevra
