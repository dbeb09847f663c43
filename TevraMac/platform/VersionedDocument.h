#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <variant>

namespace tevra {

// Reads the JSON files of the stores. On failure each gives the reason the store logs and
// guards its file with: one that quotes nothing of the file.
class VersionedDocument {
public:
    // The top-level object of a file, or why there is none ("not JSON: … at byte N", "its top
    // level is not an object").
    static std::variant<QJsonObject, QString> object(const QByteArray& data);

    // The list under `list` of a file {"version": <whole number>, "<list>": [...]}, or why the
    // file is not one.
    static std::variant<QJsonArray, QString> list(const QByteArray& data, const QString& list);

    // Each object of that list read by `read` (a callable taking the QJsonObject and giving a
    // std::variant<T, QString>: the entry, or what is wrong with it, such as "has no valid
    // \"note\""), in file order; or why the whole file is unreadable, an entry's fault told as
    // "entry N of \"<list>\" <fault>".
    template <typename T, typename Read>
    static std::variant<QList<T>, QString> entries(const QByteArray& data, const QString& list, Read read);

private:
    static QString entryPlace(const QString& list, qsizetype index);
};

template <typename T, typename Read>
std::variant<QList<T>, QString> VersionedDocument::entries(const QByteArray& data, const QString& list,
                                                           Read read) {
    auto array = VersionedDocument::list(data, list);
    if (const QString* why = std::get_if<QString>(&array))
        return *why;
    QList<T> out;
    for (const QJsonValue& element : std::get<QJsonArray>(array)) {
        if (!element.isObject())
            return entryPlace(list, out.size()) + QStringLiteral(" is not an object");
        std::variant<T, QString> entry = read(element.toObject());
        if (const QString* fault = std::get_if<QString>(&entry))
            return entryPlace(list, out.size()) + QLatin1Char(' ') + *fault;
        out.append(std::move(std::get<T>(entry)));
    }
    return out;
}

} // namespace tevra
