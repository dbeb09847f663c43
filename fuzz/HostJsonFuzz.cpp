// libFuzzer entry: the host link's own JSON writer against QJsonDocument's, byte for byte,
// for whatever JSON the input parses to, for its bytes as UTF-16 text (lone surrogates
// included) and for its bytes as doubles.
#include "CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void same(const QJsonArray& array) {
    QByteArray written;
    tevra::CompactJson::append(written, array);
    if (written != QJsonDocument(array).toJson(QJsonDocument::Compact))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    if (parsed.isObject()) {
        QByteArray written;
        tevra::CompactJson::append(written, parsed.object());
        if (written != parsed.toJson(QJsonDocument::Compact))
            __builtin_trap();
    } else if (parsed.isArray()) {
        same(parsed.array());
    }
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
    QJsonArray numbers;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        double d;
        std::memcpy(&d, data + i, 8);
        numbers.append(d);
        qint64 n;
        std::memcpy(&n, data + i, 8);
        numbers.append(n);
    }
    same(QJsonArray{text, QJsonObject{{text, text}}, QString::fromUtf8(bytes)});
    same(numbers);
    return 0;
}
