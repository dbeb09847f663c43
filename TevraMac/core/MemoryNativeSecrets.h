#pragma once

#include "NativeSecretStoring.h"

#include <QHash>

namespace tevra {

// Secrets held in memory only. Not safe for concurrent use.
class MemoryNativeSecrets : public NativeSecretStoring {
public:
    std::optional<QString> get(const QString& key) override;
    void set(const QString& key, const QString& value) override;
    QString addIfAbsent(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    QHash<QString, QString> values;
};

} // namespace tevra
