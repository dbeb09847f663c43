#include "LogRedactor.h"

#include <QList>
#include <QRegularExpression>

#include <cstdlib>
#include <utility>

namespace tevra {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "$1" stands for the first capture group
    // The token rule is searched from its "eyJ" starts by our own scan (see applyTokens):
    // the engine's own search tries every start of a long run again and is quadratic.
    bool fromTokenStarts = false;
};

#define SECRET_WORDS                                                                                              \
    R"re((?:token(?!s)|tkn|secret|passw(?:or)?d|passphrase|authorization|cookie|credential|proof|api[_-]?key|)re" \
    R"re(private[_-]?key|device[_-]?key|store[_-]?key|key[_-]?b64|keyb64|signature|bearer|pairing[_-]?code|)re"   \
    R"re(link[_-]?code|otp))re"

constexpr qsizetype kTokenRule = 3; // JSON Web Tokens

const QList<Rule>& rules() {
    static const QList<Rule> table = [] {
        const std::pair<const char*, const char*> source[] = {
            // A phone-link payload, to the end of the line.
            {R"re(\{"t":"tevra-link"[^\r\n]*)re", R"re([REDACTED link code])re"},
            // The short key members "k" and "p".
            {R"re("(k|p)"\s*:\s*"[^"\n]*")re", R"re("$1":"[REDACTED]")re"},
            // Authorization schemes with their credentials.
            {R"re(\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]{6,})re", R"re($1 [REDACTED])re"},
            // JSON Web Tokens.
            {R"re(\beyJ[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}\b)re", R"re([REDACTED])re"},
            // JSON members whose name holds a secret word.
            {R"re(("[^"\n]{0,60})re" SECRET_WORDS
             R"re([^"\n]{0,60}"\s*:\s*)(?:"(?:[^"\\\n]|\\.)*"|[^\s,}\]]+))re",
             R"re($1"[REDACTED]")re"},
            // key=value, key: value and key => value pairs in free text.
            {R"re(((?:[A-Za-z0-9_.-]{0,40}))re" SECRET_WORDS
             R"re((?:[A-Za-z0-9_.-]{0,40})\s*(?:=>|[:=])\s*)(?:"[^"\n]*"|'[^'\n]*'|[^\s,&;"')\]}]+))re",
             R"re($1[REDACTED])re"},
            // Codes of six or more characters; error names such as ENOENT stay readable.
            {R"re((\b(?:[A-Za-z0-9_]{0,24}_)?code\s*[:=]\s*)(?!(?-i:E[A-Z]{2,})\b)(?:"[^"\n]{6,}"|[A-Za-z0-9._~+/=-]{6,}))re",
             R"re($1[REDACTED])re"},
        };
        QList<Rule> built;
        for (const auto& [pattern, replacement] : source) {
            // Unicode properties make \b, \s and \w behave as in the platform's own engine.
            QRegularExpression re(QString::fromUtf8(pattern),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
            if (!re.isValid()) {
                qFatal("log redaction pattern does not compile: %s", qPrintable(re.errorString()));
            }
            re.optimize();
            built.append(Rule{std::move(re), QString::fromUtf8(replacement), built.size() == kTokenRule});
        }
        return built;
    }();
    return table;
}

#undef SECRET_WORDS

QString expand(const QString& replacement, const QRegularExpressionMatch& match) {
    QString out;
    out.reserve(replacement.size() + 16);
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        if (replacement[i] == QLatin1Char('$') && i + 1 < replacement.size() &&
            replacement[i + 1].isDigit()) {
            out += match.captured(replacement[i + 1].digitValue());
            ++i;
        } else {
            out += replacement[i];
        }
    }
    return out;
}

QString applyPlainly(const Rule& rule, const QString& text);

bool isAsciiWordCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The token rule's segment characters, ASCII only: every one of them is one for the
// pattern too (which, ignoring case, also takes a few non-ASCII letters).
bool isAsciiSegmentCharacter(QChar c) {
    return isAsciiWordCharacter(c) || c == QLatin1Char('-');
}

// The token rule with the engine's results, in linear time. A match starts with "eyJ",
// after a word boundary. When the match anchored at such a start fails although the
// boundary holds (the character before is ASCII and not a word character), it failed for
// the segments that follow, and every later start inside the same run of segment
// characters sees the same segments (cut shorter): those starts are skipped.
QString applyTokens(const Rule& rule, const QString& text) {
    QString out;
    qsizetype last = 0;
    qsizetype at = 0;
    const qsizetype n = text.size();
    while ((at = text.indexOf(QLatin1String("eyJ"), at, Qt::CaseInsensitive)) >= 0) {
        const bool knownBoundary =
            at == 0 || (text[at - 1].unicode() < 0x80 && !isAsciiWordCharacter(text[at - 1]));
        if (at > 0 && isAsciiWordCharacter(text[at - 1])) {
            ++at; // no boundary before the "e"
            continue;
        }
        // The text is valid UTF-16 (see redact): checking it again at every start would
        // make the scan quadratic.
        const QRegularExpressionMatch match =
            rule.pattern.match(text, at, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchorAtOffsetMatchOption |
                                   QRegularExpression::DontCheckSubjectStringMatchOption);
        if (match.hasMatch()) {
            out += QStringView(text).mid(last, at - last);
            out += expand(rule.replacement, match);
            last = at = match.capturedEnd();
            continue;
        }
        if (!knownBoundary) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < n && isAsciiSegmentCharacter(text[end]))
            ++end;
        at = end;
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString apply(const Rule& rule, const QString& text) {
    if (rule.fromTokenStarts)
        return applyTokens(rule, text);
    return applyPlainly(rule, text);
}

QString applyPlainly(const Rule& rule, const QString& text) {
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += expand(rule.replacement, match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The regular expressions match nothing at all in text that is not valid UTF-16, so a
// single unpaired surrogate (a host's JSON "\ud83d") would let every secret of the line
// through: each one becomes U+FFFD first.
QString withoutUnpairedSurrogates(const QString& text) {
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    qsizetype i = 0;
    for (; i < n; ++i) {
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (p[i].isSurrogate())
            break;
    }
    if (i == n)
        return text;
    QString out = text;
    QChar* q = out.data();
    for (; i < n; ++i) {
        if (q[i].isHighSurrogate() && i + 1 < n && q[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (q[i].isSurrogate())
            q[i] = QChar::ReplacementCharacter;
    }
    return out;
}

} // namespace

QString LogRedactor::redact(const QString& text) {
    QString result = withoutUnpairedSurrogates(text);
    for (const Rule& rule : rules())
        result = apply(rule, result);
    return result;
}

QString LogRedactor::redactByEngineSearch(const QString& text) {
    QString result = withoutUnpairedSurrogates(text);
    for (const Rule& rule : rules())
        result = applyPlainly(rule, result);
    return result;
}

} // namespace tevra
