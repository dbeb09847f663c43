/*
 * Looks the key up in the secret store, makes one when the store has none, and answers later calls
 * from a cached copy. keyB64() holds one mutex across the whole lookup, so two threads sharing an
 * instance cannot both make a key; linkAnswer() wraps its result, and reset() takes the same
 * mutex. Exceptions from the store end here as an absent key or false, and a failure is not
 * cached, so the next call tries again.
 */
#include "ChatStoreKeyProvider.h"

#include "LogRedactor.h"

#include "AppProfile.h"
#include "MacKeychainSecrets.h"
#include "SecureRandom.h"

#include <exception>

namespace tevra {

namespace {
const QString kKeyAccount = QStringLiteral("chat-store-key");
constexpr int kKeyBytes = 32;
} // namespace

// An empty `random` falls back to secureRandom, so random_ always holds something to call.
ChatStoreKeyProvider::ChatStoreKeyProvider(std::shared_ptr<NativeSecretStoring> secrets, RandomSource random)
    : secrets_(std::move(secrets)), random_(random ? std::move(random) : RandomSource(secureRandom)) {}

std::shared_ptr<ChatStoreKeyProvider> ChatStoreKeyProvider::shared() {
    static const std::shared_ptr<ChatStoreKeyProvider> instance = [] {
        const AppProfile profile = AppProfile::fromBuildInfo();
        return std::make_shared<ChatStoreKeyProvider>(std::make_shared<MacKeychainSecrets>(
            profile.keychainService, MacKeychainSecrets::Operations::system()));
    }();
    return instance;
}

// Only canonical padded Base64 of exactly 32 bytes counts; anything else is never replaced.
std::optional<QString> ChatStoreKeyProvider::validKey(const QString& text) {
    // Characters outside Latin-1 are lost in this conversion, so comparing the text with its round
    // trip rejects them.
    const QByteArray ascii = text.toLatin1();
    if (ascii.size() != 44 || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    // 43 digits carry 258 bits for the key's 256, so several last digits could stand for the same
    // bytes; comparing with the re-encoded bytes accepts one spelling.
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeyBytes || decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    return text;
}

std::optional<QString> ChatStoreKeyProvider::keyB64() {
    std::lock_guard guard(lock_);
    if (cached_)
        return cached_;
    std::optional<QString> stored;
    try {
        stored = secrets_->get(kKeyAccount);
    } catch (...) {
        // A failed read does not prove that there is no key, so none is made here.
        return std::nullopt;
    }
    if (stored) {
        // A malformed entry leaves the cache empty and stays stored, so calls return absent until
        // reset() deletes it.
        cached_ = validKey(*stored);
        if (cached_)
            LogRedactor::rememberSecret(*cached_);
        return cached_;
    }
    const std::optional<QByteArray> bytes = random_(kKeyBytes);
    if (!bytes || bytes->size() != kKeyBytes)
        return std::nullopt;
    QString winner;
    try {
        winner = secrets_->addIfAbsent(kKeyAccount, QString::fromLatin1(bytes->toBase64()));
    } catch (...) {
        return std::nullopt;
    }
    // What the store returned becomes the key, not the bytes just made, so it is checked like any
    // stored entry.
    cached_ = validKey(winner);
    if (cached_)
        LogRedactor::rememberSecret(*cached_);
    return cached_;
}

std::optional<QJsonObject> ChatStoreKeyProvider::linkAnswer() {
    const std::optional<QString> key = keyB64();
    if (!key)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("keyB64"), *key}};
}

bool ChatStoreKeyProvider::reset() {
    std::lock_guard guard(lock_);
    // Cleared before the delete, so even after a failed one the next keyB64() reads the store
    // again.
    cached_.reset();
    try {
        secrets_->remove(kKeyAccount);
    } catch (...) {
        return false;
    }
    return true;
}

std::optional<QByteArray> ChatStoreKeyProvider::secureRandom(int count) {
    try {
        return SecureRandom::bytes(count);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace tevra
