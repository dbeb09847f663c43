#include "CompactJson.h"

#include <QLocale>
#include <QVariant>

#include <charconv>
#include <cmath>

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

} // namespace tevra
