#include "WebAddressDetector.h"

#include "CharScan.h"

#include <algorithm>

namespace tevra {

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool endsAddress(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`' ||
           c.category() == QChar::Other_Control;
}

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether the `word.size()` characters before `at` spell `word` (lower case), in any case.
bool endsWithWord(QStringView text, qsizetype at, QStringView word) {
    if (at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (lower(text[at - word.size() + i].unicode()) != word[i].unicode())
            return false;
    }
    return true;
}

// The end of the address that starts at `from`, without trailing punctuation. Brackets are
// counted once, then kept up to date as characters are dropped from the end.
qsizetype addressEnd(QStringView text, qsizetype from) {
    qsizetype end = from;
    qsizetype parens = 0;  // "(" minus ")"
    qsizetype squares = 0; // "[" minus "]"
    while (end < text.size() && !endsAddress(text[end])) {
        const char16_t c = text[end].unicode();
        parens += c == u'(' ? 1 : c == u')' ? -1 : 0;
        squares += c == u'[' ? 1 : c == u']' ? -1 : 0;
        ++end;
    }
    static constexpr QStringView trailing = u".,;:!?'*_~";
    while (end > from) {
        const char16_t last = text[end - 1].unicode();
        if (trailing.contains(QChar(last))) {
            --end;
        } else if (last == u')' && parens < 0) {
            ++parens;
            --end;
        } else if (last == u']' && squares < 0) {
            ++squares;
            --end;
        } else {
            break;
        }
    }
    return end;
}

bool hasHostStart(QStringView text, qsizetype at) {
    return at < text.size() && text[at].isLetterOrNumber();
}

// The next "://" at or after `from`, or n.
qsizetype nextScheme(QStringView text, qsizetype from) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = charscan::findChar(p, from, n, u':'); i < n;
         i = charscan::findChar(p, i + 1, n, u':')) {
        if (i + 2 < n && p[i + 1] == u'/' && p[i + 2] == u'/')
            return i;
    }
    return n;
}

// The next "www." in any case at or after `from`, or n.
qsizetype nextWww(QStringView text, qsizetype from) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = charscan::findAny<u'w', u'W'>(p, from, n); i < n;
         i = charscan::findAny<u'w', u'W'>(p, i + 1, n)) {
        if (i + 3 < n && lower(p[i + 1]) == u'w' && lower(p[i + 2]) == u'w' && p[i + 3] == u'.')
            return i;
    }
    return n;
}

} // namespace

std::vector<WebAddressDetector::Match> WebAddressDetector::matches(QStringView text) {
    std::vector<Match> result;
    const qsizetype n = text.size();
    // The next candidates of each kind, searched again only once passed, so that the text
    // is searched once for each.
    qsizetype scheme = -1;
    qsizetype www = -1;
    qsizetype i = 0;
    while (i < n) {
        if (scheme < i)
            scheme = nextScheme(text, i);
        if (www < i)
            www = nextWww(text, i);
        if (scheme >= n && www >= n)
            break;
        qsizetype start = -1;
        qsizetype hostStart = -1;
        bool bare = false;
        if (scheme < n && (www >= n || scheme - 5 <= www)) {
            const qsizetype length = endsWithWord(text, scheme, u"https")  ? 5
                                     : endsWithWord(text, scheme, u"http") ? 4
                                     : endsWithWord(text, scheme, u"ftp")  ? 3
                                                                           : 0;
            if (length > 0) {
                const qsizetype s = scheme - length;
                if (s == 0 || !isWordChar(text[s - 1])) {
                    start = s;
                    hostStart = scheme + 3;
                }
            }
            if (start < 0 || !hasHostStart(text, hostStart)) {
                i = scheme + 3;
                continue;
            }
        } else {
            if (www > 0 && (isWordChar(text[www - 1]) || text[www - 1] == u'.' || text[www - 1] == u'/' ||
                            text[www - 1] == u'@')) {
                i = www + 4;
                continue;
            }
            start = www;
            hostStart = www + 4;
            bare = true;
            if (!hasHostStart(text, hostStart)) {
                i = www + 4;
                continue;
            }
        }
        const qsizetype end = addressEnd(text, hostStart);
        if (end > hostStart) {
            const QStringView raw = text.mid(start, end - start);
            QString source;
            if (bare)
                source = QStringLiteral("http://");
            source += raw;
            // A plain address is known good without parsing it; "www." gives its host a dot.
            if (LinkTarget::isPlainWebAddress(source)) {
                result.push_back(Match{start, end - start, LinkTarget::fromSource(source)});
            } else {
                const QUrl url(source);
                if (url.isValid() && !url.host().isEmpty() && (!bare || url.host().contains(u'.')))
                    result.push_back(Match{start, end - start, LinkTarget(url)});
            }
        }
        i = std::max(end, hostStart);
    }
    return result;
}

} // namespace tevra
