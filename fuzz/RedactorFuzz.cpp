// libFuzzer entry: the log redactor. Properties:
// - A secret planted in any of the rules' shapes never comes out, whatever text surrounds
//   it (after a separator), unpaired surrogates and invalid UTF-8 included. Shapes whose
//   secret sits between quotes are planted only where the surrounding text holds no such
//   quote, so that their quotes pair as they were written.
// - The result holds no unpaired surrogate.
// - The tokens' own search gives what the engine's search gives (on short lines: the
//   engine's search is quadratic on long ones).
#include "LogRedactor.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// Letters and digits of both cases, not an error name: every rule that takes it does.
const QString kSecret = QStringLiteral("Zq7x9Kp2Lm4W");

struct Shape {
    const char* before;
    const char* after;
    char16_t quote; // the quote the secret sits between, or 0
};

const Shape kShapes[] = {
    {"token=", "", 0},
    {"relayToken: ", "", 0},
    {"password=", "", 0},
    {"PASSWD => ", "", 0},
    {"Authorization: Bearer ", "", 0},
    {"bearer ", "", 0},
    {"Basic ", "", 0},
    {"eyJhbGciOi.eyJzdWIiOi.", "", 0},
    {"code: ", "", 0},
    {"login_code=", "", 0},
    {"client_secret=", "&x=1", 0},
    {"cookie: ", "", 0},
    {"api-key=", "", 0},
    {"{\"t\":\"tevra-link\",\"s\":\"", "\"}", 0}, // to the end of its line, quotes or not
    {"\"k\":\"", "\"", u'"'},
    {"\"p\" : \"", "\"", u'"'},
    {"\"refreshToken\": \"", "\"", u'"'},
    {"\"deviceKey\":\"", "\"", u'"'},
    {"pairing_code='", "'", u'\''},
    {"otp=\"", "\"", u'"'},
};

const char16_t kSeparators[] = {u' ', u'\n', u'\t', u',', u';', u'(', u'[', u'\r', u'&', u'|'};

// Two ways to read the fuzzer's bytes: as UTF-8 (invalid sequences become U+FFFD), or as
// raw UTF-16 code units (any surrogate, paired or not).
QString decode(const uint8_t* data, size_t size, bool utf16) {
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return text;
}

bool hasUnpairedSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevra::LogRedactor;
    if (size < 4)
        return 0;
    const Shape& shape = kShapes[data[0] % std::size(kShapes)];
    const QChar left(kSeparators[data[1] % std::size(kSeparators)]);
    const QChar right(kSeparators[(data[1] / std::size(kSeparators)) % std::size(kSeparators)]);
    const bool utf16 = data[2] & 1;
    const size_t split = 3 + (size - 3) * data[3] / 256;
    const QString prefix = decode(data + 4, split > 4 ? split - 4 : 0, utf16);
    const QString suffix = decode(data + split, size - split, utf16);

    // The raw text itself, as a host might print it.
    const QString raw = prefix + suffix;
    const QString out = LogRedactor::redact(raw);
    if (hasUnpairedSurrogate(out))
        __builtin_trap();
    if (raw.size() <= 4096 && out != LogRedactor::redactByEngineSearch(raw))
        __builtin_trap();

    // The same text with a secret planted between them.
    if (prefix.contains(kSecret) || suffix.contains(kSecret))
        return 0;
    if (shape.quote && (prefix.contains(QChar(shape.quote)) || suffix.contains(QChar(shape.quote))))
        return 0;
    const QString line = prefix + left + QString::fromUtf8(shape.before) + kSecret +
                         QString::fromUtf8(shape.after) + right + suffix;
    if (LogRedactor::redact(line).contains(kSecret))
        __builtin_trap();
    return 0;
}
