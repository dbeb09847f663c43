#pragma once

#include "NativeSecretStoring.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tevra {

// The process-wide owner of the chat-store key: 32 random bytes kept in the secret store
// under "chat-store-key" as padded standard Base64. Safe to use from any thread.
class ChatStoreKeyProvider {
public:
    using RandomSource = std::function<std::optional<QByteArray>(int count)>;

    explicit ChatStoreKeyProvider(std::shared_ptr<NativeSecretStoring> secrets,
                                  RandomSource random = secureRandom);

    // The live instance on the build's secret-store service, made on first use.
    static std::shared_ptr<ChatStoreKeyProvider> shared();

    // The key, made and stored when there is none yet; absent when it cannot be had.
    std::optional<QString> keyB64();
    // {"keyB64": key}, the answer to a host's key request; absent when there is no key.
    std::optional<QJsonObject> linkAnswer();
    // Forgets and deletes the key; true when the delete succeeded or found nothing.
    bool reset();

    static std::optional<QByteArray> secureRandom(int count);

private:
    static std::optional<QString> validKey(const QString& text);

    std::shared_ptr<NativeSecretStoring> secrets_;
    RandomSource random_;
    std::mutex lock_;
    std::optional<QString> cached_;
};

} // namespace tevra
