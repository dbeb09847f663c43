#include "LinkTarget.h"

namespace tevra {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// Where the scheme and host of a plain web address end.
qsizetype hostEnd(QStringView source) {
    const qsizetype slash = source.indexOf(u'/', source.indexOf(u"://") + 3);
    return slash < 0 ? source.size() : slash;
}

bool isPlainPathChar(char16_t c) {
    return isAsciiAlnum(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'/' || c == u'?' ||
           c == u'=' || c == u'&' || c == u'#';
}

} // namespace

bool LinkTarget::isPlainWebAddress(QStringView source) {
    qsizetype i;
    if (source.startsWith(u"https://"))
        i = 8;
    else if (source.startsWith(u"http://"))
        i = 7;
    else
        return false;
    const qsizetype n = source.size();
    const qsizetype hostStart = i;
    // Labels of letters, digits and hyphens that start and end with a letter or digit, at
    // most 63 long, without the "--" of an encoded international label; the last label
    // starts with a letter, so the name is never read as an IPv4 address.
    qsizetype labelStart = i;
    for (;; ++i) {
        const char16_t c = i < n ? source[i].unicode() : u'/';
        if (c == u'.' || c == u'/') {
            const qsizetype length = i - labelStart;
            if (length == 0 || length > 63 || !isAsciiAlnum(source[i - 1].unicode()) ||
                (length >= 4 && source[labelStart + 2] == u'-' && source[labelStart + 3] == u'-'))
                return false;
            if (c == u'/') {
                if (!isAsciiLetter(source[labelStart].unicode()) || i - hostStart > 253)
                    return false;
                break;
            }
            labelStart = i + 1;
        } else if (c == u'-') {
            if (i == labelStart)
                return false;
        } else if (!isAsciiAlnum(c)) {
            return false;
        }
    }
    bool fragment = false;
    for (; i < n; ++i) {
        const char16_t c = source[i].unicode();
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

LinkTarget LinkTarget::fromSource(const QString& source) {
    LinkTarget target;
    if (isPlainWebAddress(source))
        target.m_source = source;
    else
        target.m_url = QUrl(source);
    return target;
}

bool LinkTarget::operator==(const LinkTarget& other) const {
    if (!m_source.isEmpty() && m_source == other.m_source)
        return true;
    if (m_source.isEmpty() && other.m_source.isEmpty())
        return m_url == other.m_url;
    // An empty target never equals a plain address: spare the parse.
    if (isEmpty() || other.isEmpty())
        return false;
    if (!m_source.isEmpty() && !other.m_source.isEmpty()) {
        // Parsing a plain address changes only the case of its host.
        const qsizetype a = hostEnd(m_source);
        const qsizetype b = hostEnd(other.m_source);
        return a == b &&
               QStringView(m_source).left(a).compare(QStringView(other.m_source).left(b),
                                                     Qt::CaseInsensitive) == 0 &&
               QStringView(m_source).mid(a) == QStringView(other.m_source).mid(b);
    }
    return url() == other.url();
}

} // namespace tevra
