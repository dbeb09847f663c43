#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>

namespace tevra {

// Writes JSON exactly as QJsonDocument::toJson(QJsonDocument::Compact) does, byte for byte,
// but appends it to a buffer the caller keeps. The host link writes every message into one
// kept buffer per thread: a large message then costs no fresh allocation (and no pages the
// kernel must clear) on the way out, and no copy of Qt's escaped text into its result.
class CompactJson {
public:
    static void append(QByteArray& out, const QJsonObject& object);
    static void append(QByteArray& out, const QJsonArray& array);
    static void append(QByteArray& out, const QJsonValue& value);
    // A JSON string: quoted, with the escapes Qt writes.
    static void appendString(QByteArray& out, QStringView text);
};

} // namespace tevra
