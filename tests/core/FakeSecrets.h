#pragma once

#include "MemoryNativeSecrets.h"
#include "NativeKeychainError.h"

#include <optional>

namespace tevra::test {

// Memory secrets that count calls and can be told to fail.
class FakeSecrets : public MemoryNativeSecrets {
public:
    std::optional<QString> get(const QString& key) override {
        ++gets;
        if (failGet)
            throw NativeKeychainError{QStringLiteral("read"), *failGet};
        return MemoryNativeSecrets::get(key);
    }
    void set(const QString& key, const QString& value) override {
        ++sets;
        if (failSet)
            throw NativeKeychainError{QStringLiteral("save"), *failSet};
        // Like the system store, an empty value removes the item.
        if (value.isEmpty())
            MemoryNativeSecrets::remove(key);
        else
            MemoryNativeSecrets::set(key, value);
    }
    void remove(const QString& key) override {
        ++removes;
        if (failRemove)
            throw NativeKeychainError{QStringLiteral("remove"), *failRemove};
        MemoryNativeSecrets::remove(key);
    }

    int gets = 0;
    int sets = 0;
    int removes = 0;
    std::optional<int> failGet;
    std::optional<int> failSet;
    std::optional<int> failRemove;
};

} // namespace tevra::test
