#include "LogRedactor.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace tevra {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "$1" stands for the first capture group
    // The token rule is searched from its "eyJ" starts by our own scan (see forEachMatch):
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

bool isAsciiWordCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The token rule's segment characters, ASCII only: every one of them is one for the
// pattern too (which, ignoring case, also takes a few non-ASCII letters).
bool isAsciiSegmentCharacter(QChar c) {
    return isAsciiWordCharacter(c) || c == QLatin1Char('-');
}

enum class Search {
    own,    // tokens from their own starts, in linear time
    engine, // every rule by the engine's own search
};

// Calls `found` with the matches of the rule in `text` from `from` on, left to right, as
// the engine's own search finds them; `found` returns where the search goes on (the end of
// the match for the rule's own reading).
template <typename Found>
void forEachMatch(const Rule& rule, const QString& text, Search search, qsizetype from, Found found) {
    const qsizetype n = text.size();
    if (!rule.fromTokenStarts || search == Search::engine) {
        for (qsizetype at = from; at < n;) {
            const QRegularExpressionMatch match =
                rule.pattern.match(text, at, QRegularExpression::NormalMatch,
                                   QRegularExpression::DontCheckSubjectStringMatchOption);
            if (!match.hasMatch())
                return;
            at = found(match);
        }
        return;
    }
    // A token starts with "eyJ" after a word boundary. When the match anchored at such a
    // start fails although the boundary holds (the character before is ASCII and not a
    // word character), it failed for the segments that follow, and every later start
    // inside the same run of segment characters sees the same segments (cut shorter):
    // those starts are skipped. The engine's search would try each of them again.
    qsizetype at = from;
    while ((at = text.indexOf(QLatin1String("eyJ"), at, Qt::CaseInsensitive)) >= 0) {
        if (at > 0 && isAsciiWordCharacter(text[at - 1])) {
            ++at; // no boundary before the "e"
            continue;
        }
        const bool knownBoundary = at == 0 || text[at - 1].unicode() < 0x80;
        const QRegularExpressionMatch match =
            rule.pattern.match(text, at, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchorAtOffsetMatchOption |
                                   QRegularExpression::DontCheckSubjectStringMatchOption);
        if (match.hasMatch()) {
            at = found(match);
            continue;
        }
        if (!knownBoundary) {
            ++at;
            continue;
        }
        while (at < n && isAsciiSegmentCharacter(text[at]))
            ++at;
    }
}

// Text with, for each character, where it stood in the original line (-1: a marker).
// No origins: the text is the original line itself.
struct Tracked {
    QString text;
    QList<qsizetype> origin;
};

// One rule over the tracked text; false (and `out` untouched) when it matches nothing.
bool apply(const Rule& rule, const Tracked& in, Search search, Tracked& out) {
    bool matched = false;
    qsizetype last = 0;
    auto keep = [&](qsizetype from, qsizetype length) {
        out.text += QStringView(in.text).mid(from, length);
        if (in.origin.isEmpty()) {
            for (qsizetype i = from; i < from + length; ++i)
                out.origin.append(i);
        } else {
            out.origin.append(in.origin.mid(from, length));
        }
    };
    forEachMatch(rule, in.text, search, 0, [&](const QRegularExpressionMatch& match) {
        if (!matched) {
            out.text.clear();
            out.origin.clear();
            out.text.reserve(in.text.size());
            out.origin.reserve(in.text.size());
            matched = true;
        }
        keep(last, match.capturedStart() - last);
        const QString& replacement = rule.replacement;
        for (qsizetype i = 0; i < replacement.size(); ++i) {
            if (replacement[i] == QLatin1Char('$') && i + 1 < replacement.size() &&
                replacement[i + 1].isDigit()) {
                const int group = replacement[i + 1].digitValue();
                keep(match.capturedStart(group), match.capturedLength(group));
                ++i;
            } else {
                out.text += replacement[i];
                out.origin.append(-1);
            }
        }
        last = match.capturedEnd();
        return last;
    });
    if (matched)
        keep(last, in.text.size() - last);
    return matched;
}

// The secrets the application holds, as one list that is replaced, never changed, so a
// redaction reads it without holding the lock.
struct KnownSecrets {
    std::mutex mutex;
    std::shared_ptr<const QStringList> list = std::make_shared<const QStringList>();
};

KnownSecrets& knownSecrets() {
    static KnownSecrets secrets;
    return secrets;
}

std::shared_ptr<const QStringList> currentSecrets() {
    KnownSecrets& known = knownSecrets();
    std::lock_guard lock(known.mutex);
    return known.list;
}

// Marks every occurrence of a known secret in `text`; true when there was one.
bool markKnownSecrets(const QString& text, QList<bool>& secret) {
    const std::shared_ptr<const QStringList> list = currentSecrets();
    bool any = false;
    for (const QString& value : *list) {
        // Overlapping occurrences each count; what is marked already is not marked again.
        qsizetype marked = 0;
        for (qsizetype at = text.indexOf(value); at >= 0; at = text.indexOf(value, at + 1)) {
            if (secret.isEmpty())
                secret.resize(text.size(), false);
            const qsizetype end = at + value.size();
            std::fill(secret.begin() + std::max(at, marked), secret.begin() + end, true);
            marked = end;
            any = true;
        }
    }
    return any;
}

// No key, name or scheme with its separator is this long: a rule's match whose kept part
// reaches past the end of an earlier match starts at most this far before that end.
constexpr qsizetype kLongestKeptPart = 128;

// Applies the rules in order. Each works on what the ones before left, so one rule can
// take away what a later one needs to see a secret ("Bearer apiKey: s3cr3t" loses
// "apiKey" to the scheme rule, and the key rule then finds no key), and one match can
// swallow the key of the next ("secret= token: s3cr3t"). So every part of the original line
// that a rule, run on the original alone, takes away is taken from the result too,
// wherever it survived; there each rule also looks again inside what a match took away,
// for a match that reaches past it.
QString redactLine(const QString& input, Search search) {
    const QString original = withoutUnpairedSurrogates(input);
    const QList<Rule>& table = rules();
    // The secrets the application holds go wherever they stand, as what a rule takes does.
    QList<bool> secret;
    bool anySecret = markKnownSecrets(original, secret);
    Tracked current;
    qsizetype first = 0;
    // Until a rule matches, each one sees the original line.
    while (first < table.size() && !apply(table[first], Tracked{original, {}}, search, current))
        ++first;
    if (first == table.size()) {
        if (!anySecret)
            return original;
        current = Tracked{original, {}};
    }
    for (qsizetype r = first + 1; r < table.size(); ++r) {
        Tracked next;
        if (apply(table[r], current, search, next))
            current = std::move(next);
    }

    // What the rules take away from the original line (all but the parts their templates
    // keep). Rules before `first` match nothing in it.
    if (secret.isEmpty())
        secret.resize(original.size(), false);
    for (qsizetype r = first; r < table.size(); ++r) {
        const bool keepsGroup = table[r].replacement.contains(QLatin1String("$1"));
        forEachMatch(table[r], original, search, 0, [&](const QRegularExpressionMatch& match) {
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            const qsizetype keptFrom = keepsGroup ? match.capturedStart(1) : -1;
            const qsizetype keptTo = keepsGroup ? match.capturedEnd(1) : -1;
            for (qsizetype i = start; i < end; ++i) {
                if (i < keptFrom || i >= keptTo) {
                    if (!secret[i])
                        anySecret = true;
                    secret[i] = true;
                }
            }
            // Go on inside what was taken: only a match starting near its end can reach
            // past it (and always move on).
            const qsizetype taken = keepsGroup ? keptTo : start + 1;
            return std::max({start + 1, taken, end - kLongestKeptPart});
        });
    }
    if (!anySecret)
        return current.text;
    QString out;
    out.reserve(current.text.size());
    bool inSecret = false;
    for (qsizetype i = 0; i < current.text.size(); ++i) {
        const qsizetype from = current.origin.isEmpty() ? i : current.origin[i];
        if (from >= 0 && secret[from]) {
            if (!inSecret)
                out += QLatin1String("[REDACTED]");
            inSecret = true;
            continue;
        }
        inSecret = false;
        out += current.text[i];
    }
    return out;
}

} // namespace

QString LogRedactor::redact(const QString& text) {
    return redactLine(text, Search::own);
}

QString LogRedactor::redactByEngineSearch(const QString& text) {
    return redactLine(text, Search::engine);
}

void LogRedactor::rememberSecret(const QString& secret) {
    if (secret.size() < kShortestKnownSecret)
        return;
    KnownSecrets& known = knownSecrets();
    std::lock_guard lock(known.mutex);
    if (known.list->contains(secret))
        return;
    QStringList next = *known.list;
    next.append(secret);
    if (next.size() > kMostKnownSecrets)
        next.remove(0, next.size() - kMostKnownSecrets);
    known.list = std::make_shared<const QStringList>(std::move(next));
}

QString LogRedactor::removeKnownSecrets(const QString& text) {
    QList<bool> secret;
    if (!markKnownSecrets(text, secret))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!secret[i])
            out += text[i];
        else if (i == 0 || !secret[i - 1])
            out += QLatin1String("[REDACTED]");
    }
    return out;
}

void LogRedactor::forgetSecret(const QString& secret) {
    KnownSecrets& known = knownSecrets();
    std::lock_guard lock(known.mutex);
    if (!known.list->contains(secret))
        return;
    QStringList next = *known.list;
    next.removeAll(secret);
    known.list = std::make_shared<const QStringList>(std::move(next));
}
} // namespace tevra
