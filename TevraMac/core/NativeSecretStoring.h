#pragma once

#include <QString>

#include <optional>

namespace tevra {

// String secrets named by string keys. Operations throw NativeKeychainError on failure.
class NativeSecretStoring {
public:
    virtual ~NativeSecretStoring() = default;

    // The stored value, or absent when there is no item.
    virtual std::optional<QString> get(const QString& key) = 0;
    // Stores the value; an implementation may treat the empty value as removal.
    virtual void set(const QString& key, const QString& value) = 0;
    // The value stored afterwards: an existing one wins over `value`.
    virtual QString addIfAbsent(const QString& key, const QString& value) {
        if (std::optional<QString> existing = get(key))
            return *existing;
        set(key, value);
        return value;
    }
    virtual void remove(const QString& key) = 0;
};

} // namespace tevra
