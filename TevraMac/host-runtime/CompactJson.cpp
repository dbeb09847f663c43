#include "CompactJson.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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

#if defined(__SSE2__)
// Lanes of the eight units in `v` that are not ASCII needing no escape (0x20 to 0x7F, not a
// quote or a backslash).
__m128i escapedLanes(__m128i v) {
    // Outside 0x20..0x7F: (v - 0x20) above 0x5F, as unsigned.
    const __m128i outside = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x20)), _mm_set1_epi16(0x5F));
    __m128i bad = _mm_xor_si128(_mm_cmpeq_epi16(outside, _mm_setzero_si128()), _mm_set1_epi16(-1));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
    return _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
}
#endif

bool plainUnit(char16_t u) {
    return u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\';
}

// Whether the sixteen units at `p` are all ASCII that needs no escape.
bool plainRun16(const char16_t* p) {
#if defined(__SSE2__)
    const __m128i a = escapedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i b = escapedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
    return _mm_movemask_epi8(_mm_or_si128(a, b)) == 0;
#else
    bool plain = true;
    for (int i = 0; i < 16; ++i)
        plain &= plainUnit(p[i]);
    return plain;
#endif
}

// The same for eight units.
bool plainRun8(const char16_t* p) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(escapedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) == 0;
#else
    bool plain = true;
    for (int i = 0; i < 8; ++i)
        plain &= plainUnit(p[i]);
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

// Writes eight ASCII units as bytes.
void narrow8(const char16_t* p, char* w) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, a));
#else
    for (int i = 0; i < 8; ++i)
        w[i] = static_cast<char>(p[i]);
#endif
}

// Writes into the caller's buffer through a pointer: the buffer is grown ahead of what is
// written and cut to it at the end, so a small message costs a few stores per part instead
// of a call into QByteArray for each. What a message with a value that has no JSON form
// (a NaN) turns into is cut off again when `strict` asks for that.
class Writer {
public:
    explicit Writer(QByteArray& out) : out_(out), start_(out.size()), at_(start_), size_(start_) {}
    ~Writer() { out_.resize(at_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Room for `n` more bytes at the returned place; done() says how far was written. One
    // byte more is always there, so the buffer ends with room for a line feed after it.
    char* room(qsizetype n) {
        if (size_ - at_ <= n)
            grow(n);
        return base_ + at_;
    }
    void done(const char* w) { at_ = w - base_; }
    void put(char c) { *room(1) = c, ++at_; }
    void put(const char* text, qsizetype n) {
        std::memcpy(room(n), text, static_cast<size_t>(n));
        at_ += n;
    }
    template <qsizetype N> void put(const char (&text)[N]) { put(text, N - 1); }
    void boolean(bool b) {
        if (b)
            put("true");
        else
            put("false");
    }
    // Drops all that this writer wrote.
    void undo() { at_ = start_; }

    void string(QStringView text);
    // False when `strict` and the value holds a number that has no JSON form.
    bool value(const QJsonValue& value, bool strict);
    // A member of an object or array in place: strings and literals are read from the
    // container without making a QJsonValue first.
    bool value(QJsonValueConstRef value, bool strict);
    bool array(const QJsonArray& array, bool strict);
    bool object(const QJsonObject& object, bool strict);

private:
    void grow(qsizetype n) {
        // Doubling keeps a growing message linear; the room the caller's buffer already
        // has is taken at once (it keeps its capacity), so a small message grows it once.
        out_.resize(std::max({at_ + n + 1, 2 * size_ + 64, out_.capacity()}));
        size_ = out_.size();
        base_ = out_.data();
    }

    QByteArray& out_;
    const qsizetype start_;
    qsizetype at_;
    // Where out_ is, and its size, as of the last growth: a plain pointer, with none of
    // QByteArray's checks on each write.
    qsizetype size_;
    char* base_ = nullptr;
};

void Writer::string(QStringView text) {
    put('"');
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const qsizetype block = std::min<qsizetype>(end - p, kBlock);
        char* w = room(block * 6);
        const char16_t* const blockEnd = p + block;
        while (p < blockEnd) {
            // Runs of plain ASCII go sixteen units at a time.
            while (blockEnd - p >= 16 && plainRun16(p)) {
                narrow16(p, w);
                p += 16;
                w += 16;
            }
            if (blockEnd - p >= 8 && plainRun8(p)) {
                narrow8(p, w);
                p += 8;
                w += 8;
            }
            if (p == blockEnd)
                break;
            const char16_t u = *p++;
            if (u < 0x80) {
                if (plainUnit(u)) {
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
        done(w);
    }
    put('"');
}

bool Writer::value(const QJsonValue& value, bool strict) {
    switch (value.type()) {
    case QJsonValue::Bool:
        boolean(value.toBool());
        return true;
    case QJsonValue::Double: {
        // Qt keeps whole numbers that fit as 64-bit integers and writes them as such.
        if (value.toVariant().metaType().id() == QMetaType::LongLong) {
            char* w = room(24);
            done(std::to_chars(w, w + 24, value.toInteger()).ptr);
            return true;
        }
        const double d = value.toDouble();
        if (std::isfinite(d)) {
            const QByteArray text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            put(text.constData(), text.size());
            return true;
        }
        put("null");
        return !strict;
    }
    case QJsonValue::String:
        string(value.toString());
        return true;
    case QJsonValue::Array:
        return array(value.toArray(), strict);
    case QJsonValue::Object:
        return object(value.toObject(), strict);
    case QJsonValue::Null:
        put("null");
        return true;
    case QJsonValue::Undefined:
        put("null");
        return !strict;
    }
    return true;
}

bool Writer::value(QJsonValueConstRef value, bool strict) {
    switch (value.type()) {
    case QJsonValue::String:
        string(value.toString());
        return true;
    case QJsonValue::Bool:
        boolean(value.toBool());
        return true;
    case QJsonValue::Null:
        put("null");
        return true;
    default:
        return this->value(QJsonValue(value), strict);
    }
}

bool Writer::array(const QJsonArray& array, bool strict) {
    put('[');
    bool first = true;
    for (auto it = array.constBegin(); it != array.constEnd(); ++it) {
        if (!first)
            put(',');
        first = false;
        if (!value(*it, strict))
            return false;
    }
    put(']');
    return true;
}

bool Writer::object(const QJsonObject& object, bool strict) {
    put('{');
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            put(',');
        first = false;
        string(it.key());
        put(':');
        if (!value(it.value(), strict))
            return false;
    }
    put('}');
    return true;
}

} // namespace

void CompactJson::appendString(QByteArray& out, QStringView text) {
    Writer(out).string(text);
}

void CompactJson::append(QByteArray& out, const QJsonValue& value) {
    Writer(out).value(value, false);
}

void CompactJson::append(QByteArray& out, const QJsonArray& array) {
    Writer(out).array(array, false);
}

void CompactJson::append(QByteArray& out, const QJsonObject& object) {
    Writer(out).object(object, false);
}

bool CompactJson::appendRequest(QByteArray& out, qint64 id, QStringView method, const QJsonObject& params) {
    Writer writer(out);
    writer.put("{\"id\":");
    char* w = writer.room(24);
    writer.done(std::to_chars(w, w + 24, id).ptr);
    writer.put(",\"method\":");
    writer.string(method);
    writer.put(",\"params\":");
    if (!writer.object(params, true)) {
        writer.undo();
        return false;
    }
    writer.put('}');
    return true;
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
