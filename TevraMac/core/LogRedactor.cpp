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
};

#define SECRET_WORDS                                                                                              \
    R"re((?:token(?!s)|tkn|secret|passw(?:or)?d|passphrase|authorization|cookie|credential|proof|api[_-]?key|)re" \
    R"re(private[_-]?key|device[_-]?key|store[_-]?key|key[_-]?b64|keyb64|signature|bearer|pairing[_-]?code|)re"   \
    R"re(link[_-]?code|otp))re"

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
            built.append(Rule{std::move(re), QString::fromUtf8(replacement)});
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

QString apply(const Rule& rule, const QString& text) {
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

} // namespace

QString LogRedactor::redact(const QString& text) {
    QString result = text;
    for (const Rule& rule : rules())
        result = apply(rule, result);
    return result;
}

} // namespace tevra
