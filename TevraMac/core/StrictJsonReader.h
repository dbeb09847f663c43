#pragma once

#include <QJsonObject>
#include <QString>

namespace tevra {

// Reads the keys of a record's own JSON form: every key must be present with its type.
// The first missing or mistyped key makes ok() false for good.
class StrictJsonReader {
public:
    explicit StrictJsonReader(const QJsonObject& object) : object_(object) {}

    QString text(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isString()) {
            ok_ = false;
            return {};
        }
        return v.toString();
    }
    bool boolean(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isBool()) {
            ok_ = false;
            return false;
        }
        return v.toBool();
    }
    bool ok() const { return ok_; }

private:
    const QJsonObject& object_;
    bool ok_ = true;
};

} // namespace tevra
