/*
 * Keeps secrets in a hash that lives as long as the object, with no status codes and no
 * NativeKeychainError thrown.
 */
#include "MemoryNativeSecrets.h"

namespace tevra {

std::optional<QString> MemoryNativeSecrets::get(const QString& key) {
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

// An empty value is stored like any other, unlike in MacKeychainSecrets, where it removes the
// item.
void MemoryNativeSecrets::set(const QString& key, const QString& value) {
    values.insert(key, value);
}

QString MemoryNativeSecrets::addIfAbsent(const QString& key, const QString& value) {
    const auto it = values.constFind(key);
    if (it != values.constEnd())
        return *it;
    values.insert(key, value);
    return value;
}

void MemoryNativeSecrets::remove(const QString& key) {
    values.remove(key);
}

} // namespace tevra
