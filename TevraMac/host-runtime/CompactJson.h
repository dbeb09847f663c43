#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>

#include <optional>

namespace tevra {

// Writes JSON exactly as QJsonDocument::toJson(QJsonDocument::Compact) does, byte for byte,
// but appends it to a buffer the caller keeps. The host link writes every message into one
// kept buffer per thread: a large message then costs no fresh allocation (and no pages the
// kernel must clear) on the way out, and no copy of Qt's escaped text into its result. What
// it appends always leaves room for one byte more, so a line feed after it needs no copy.
class CompactJson {
public:
    static void append(QByteArray& out, const QJsonObject& object);
    static void append(QByteArray& out, const QJsonArray& array);
    static void append(QByteArray& out, const QJsonValue& value);
    // A JSON string: quoted, with the escapes Qt writes.
    static void appendString(QByteArray& out, QStringView text);
    // A request, the bytes of {"id", "method", "params"} written whole (its keys come in that
    // order). False, with nothing appended, when the params hold a number that JSON cannot
    // carry (NaN or an infinity), which the message would otherwise turn into null.
    static bool appendRequest(QByteArray& out, qint64 id, QStringView method, const QJsonObject& params);

    // A response line in the form the host writes an answer, {"id":N,"result":V} with no
    // spaces, N a whole number of at most 15 digits and V an object or an array: its id and
    // value, with only V given to Qt's parser (and one quick pass to count V's openings). Anything else, a
    // malformed V included, is nullopt, and the caller parses the line whole as before; where the form
    // matches, the outcome is the one the whole parse gives.
    struct Answer {
        qint64 id = 0;
        QJsonValue value;
    };
    static std::optional<Answer> readAnswer(QByteArrayView line);
};

} // namespace tevra
