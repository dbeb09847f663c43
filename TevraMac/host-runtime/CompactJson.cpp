#include "CompactJson.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>

namespace tevra {

namespace {

char hexDigit(unsigned value) {
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

char* escapeUnit(char* w, char16_t unit) {
    *w++ = '\\';
    *w++ = 'u';
    *w++ = hexDigit(unit >> 12 & 0xF);
    *w++ = hexDigit(unit >> 8 & 0xF);
    *w++ = hexDigit(unit >> 4 & 0xF);
    *w++ = hexDigit(unit & 0xF);
    return w;
}

// Units written per step; each takes at most six bytes ("\u00XX" or "\udXXX").
constexpr qsizetype kBlock = 4096;

// Whether the sixteen units at `p` are all ASCII that needs no escape (0x20 to 0x7F, not
// a quote or a backslash).
bool plainRun16(const char16_t* p) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x20);
    const __m128i span = _mm_set1_epi16(0x5F);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i zero = _mm_setzero_si128();
    __m128i bad = zero;
    for (int half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * half));
        // Outside 0x20..0x7F: (v - 0x20) above 0x5F, as unsigned.
        const __m128i outside = _mm_subs_epu16(_mm_sub_epi16(v, low), span);
        bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi16(outside, zero), _mm_set1_epi16(-1)));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, quote));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, backslash));
    }
    return _mm_movemask_epi8(bad) == 0;
#else
    bool plain = true;
    for (int i = 0; i < 16; ++i)
        plain &= (p[i] >= 0x20) & (p[i] < 0x80) & (p[i] != u'"') & (p[i] != u'\\');
    return plain;
#endif
}

// Writes sixteen ASCII units as bytes.
void narrow16(const char16_t* p, char* w) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
#else
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<char>(p[i]);
#endif
}

} // namespace

void CompactJson::appendString(QByteArray& out, QStringView text) {
    out.append('"');
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const qsizetype at = out.size();
        const qsizetype block = std::min<qsizetype>(end - p, kBlock);
        out.resize(at + block * 6); // capacity is kept, so this rarely allocates
        char* w = out.data() + at;
        const char16_t* const blockEnd = p + block;
        while (p < blockEnd) {
            // Runs of plain ASCII go sixteen units at a time.
            while (blockEnd - p >= 16 && plainRun16(p)) {
                narrow16(p, w);
                p += 16;
                w += 16;
            }
            if (p == blockEnd)
                break;
            const char16_t u = *p++;
            if (u < 0x80) {
                if (u >= 0x20 && u != u'"' && u != u'\\') {
                    *w++ = static_cast<char>(u);
                    continue;
                }
                *w++ = '\\';
                switch (u) {
                case u'"':
                    *w++ = '"';
                    break;
                case u'\\':
                    *w++ = '\\';
                    break;
                case 0x08:
                    *w++ = 'b';
                    break;
                case 0x0C:
                    *w++ = 'f';
                    break;
                case 0x0A:
                    *w++ = 'n';
                    break;
                case 0x0D:
                    *w++ = 'r';
                    break;
                case 0x09:
                    *w++ = 't';
                    break;
                default:
                    *w++ = 'u';
                    *w++ = '0';
                    *w++ = '0';
                    *w++ = hexDigit(u >> 4);
                    *w++ = hexDigit(u & 0xF);
                }
            } else if (u < 0x800) {
                *w++ = static_cast<char>(0xC0 | u >> 6);
                *w++ = static_cast<char>(0x80 | (u & 0x3F));
            } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
                // The pair may end past the block; its four bytes fit the room of its first unit.
                const char32_t c = QChar::surrogateToUcs4(u, *p++);
                *w++ = static_cast<char>(0xF0 | c >> 18);
                *w++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
                *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
                *w++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (QChar::isSurrogate(u)) {
                w = escapeUnit(w, u); // a lone half has no UTF-8 form
            } else {
                *w++ = static_cast<char>(0xE0 | u >> 12);
                *w++ = static_cast<char>(0x80 | (u >> 6 & 0x3F));
                *w++ = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        out.resize(w - out.constData());
    }
    out.append('"');
}

void CompactJson::append(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Double: {
        // Qt keeps whole numbers that fit as 64-bit integers and writes them as such.
        if (value.toVariant().metaType().id() == QMetaType::LongLong) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, value.toInteger());
            out.append(digits, written.ptr - digits);
            return;
        }
        const double d = value.toDouble();
        if (std::isfinite(d))
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        else
            out.append("null");
        return;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Array:
        append(out, value.toArray());
        return;
    case QJsonValue::Object:
        append(out, value.toObject());
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return;
    }
}

void CompactJson::append(QByteArray& out, const QJsonArray& array) {
    out.append('[');
    bool first = true;
    for (const QJsonValue& item : array) {
        if (!first)
            out.append(',');
        first = false;
        append(out, item);
    }
    out.append(']');
}

void CompactJson::append(QByteArray& out, const QJsonObject& object) {
    out.append('{');
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        appendString(out, it.key());
        out.append(':');
        append(out, it.value());
    }
    out.append('}');
}

namespace {

// Qt's parser refuses a document nested deeper than 1024; a value with fewer openings than
// this cannot come near that, even one level down in the line.
constexpr qsizetype kQuickOpenings = 512;

// Whether [p, end) holds fewer than kQuickOpenings '{' and '[' (in strings or not): one
// fast search per kind, stopped at the cap.
bool fewOpenings(const char* p, const char* end) {
    if (end - p < kQuickOpenings)
        return true;
    qsizetype openings = 0;
    for (const char opening : {'{', '['}) {
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, opening, end - q))); ++q) {
            if (++openings >= kQuickOpenings)
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<CompactJson::Answer> CompactJson::readAnswer(QByteArrayView line) {
    static constexpr QByteArrayView kHead("{\"id\":");
    static constexpr QByteArrayView kResult(",\"result\":");
    if (!line.startsWith(kHead))
        return std::nullopt;
    const char* p = line.data() + kHead.size();
    const char* const end = line.data() + line.size();
    // Digits without a leading zero: a JSON integer that a double holds exactly, so the
    // id reads the same whichever way Qt stores it.
    qint64 id = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 15)
        id = id * 10 + (*p++ - '0');
    if (p == digits || (*digits == '0' && p - digits > 1) || p == end || (*p >= '0' && *p <= '9'))
        return std::nullopt;
    if (!QByteArrayView(p, end - p).startsWith(kResult))
        return std::nullopt;
    p += kResult.size();
    // The value is all up to the closing brace; were that more than one value, or not
    // JSON, Qt's parser refuses it, and the line is read whole after all.
    if (p == end || (*p != '{' && *p != '[') || end[-1] != '}' || !fewOpenings(p, end - 1))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(p, end - 1 - p), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return Answer{id, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array())};
}

} // namespace tevra
