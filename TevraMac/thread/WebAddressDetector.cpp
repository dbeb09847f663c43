#include "WebAddressDetector.h"

namespace tevra {

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool endsAddress(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`' ||
           c.category() == QChar::Other_Control;
}

// The end of the address that starts at `from`, without trailing punctuation.
qsizetype addressEnd(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && !endsAddress(text[end]))
        ++end;
    for (;;) {
        if (end <= from)
            return end;
        const QChar last = text[end - 1];
        if (QStringView(u".,;:!?'*_~").contains(last)) {
            --end;
            continue;
        }
        if (last == u')' || last == u']') {
            const QChar open = last == u')' ? u'(' : u'[';
            const QStringView span = QStringView(text).mid(from, end - from);
            if (span.count(open) < span.count(last)) {
                --end;
                continue;
            }
        }
        return end;
    }
}

bool hasHostStart(const QString& text, qsizetype at) {
    return at < text.size() && text[at].isLetterOrNumber();
}

} // namespace

QList<WebAddressDetector::Match> WebAddressDetector::matches(const QString& text) {
    QList<Match> result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype scheme = text.indexOf(u"://", i);
        const qsizetype www = text.indexOf(u"www.", i, Qt::CaseInsensitive);
        if (scheme < 0 && www < 0)
            break;
        qsizetype start = -1;
        qsizetype hostStart = -1;
        QString prefix;
        if (scheme >= 0 && (www < 0 || scheme - 5 <= www)) {
            qsizetype s = scheme;
            while (s > 0 && text[s - 1].unicode() < 0x80 && text[s - 1].isLetter())
                --s;
            const QString name = text.mid(s, scheme - s).toLower();
            const bool known = name.endsWith(u"https") || name.endsWith(u"http") || name.endsWith(u"ftp");
            if (known) {
                const qsizetype length = name.endsWith(u"https") ? 5 : name.endsWith(u"http") ? 4 : 3;
                s = scheme - length;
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
            prefix = QStringLiteral("http://");
            if (!hasHostStart(text, hostStart)) {
                i = www + 4;
                continue;
            }
        }
        const qsizetype end = addressEnd(text, hostStart);
        const QString raw = text.mid(start, end - start);
        const QUrl url(prefix + raw);
        if (end > hostStart && url.isValid() && !url.host().isEmpty() &&
            (prefix.isEmpty() || url.host().contains(u'.')))
            result.append(Match{start, end - start, url});
        i = std::max(end, hostStart);
    }
    return result;
}

} // namespace tevra
