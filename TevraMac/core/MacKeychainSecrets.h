#pragma once

#include "NativeSecretStoring.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tevra {

// Secrets as generic-password items of the system's secret store, one service for all.
class MacKeychainSecrets : public NativeSecretStoring {
public:
    // The item a call is about.
    struct Query {
        QString service;
        QString account;
    };
    struct ReadResult {
        std::int32_t status = 0;
        std::optional<QByteArray> data;
    };
    // The four store operations, each answering with a Keychain status code; replaceable so
    // the logic above them can run without the system's store.
    struct Operations {
        std::function<ReadResult(const Query&)> read;
        std::function<std::int32_t(const Query&, const QByteArray& data)> update; // kItemNotFound when absent
        std::function<std::int32_t(const Query&, const QByteArray& data)> add; // kDuplicateItem when present
        std::function<std::int32_t(const Query&)> remove;

        // The live store (Secret Service on Linux). Each call waits at most `timeoutSeconds`:
        // a locked keyring can otherwise wait for a password prompt for ever.
        static Operations system(double timeoutSeconds = 10.0);
    };

    MacKeychainSecrets(QString service, Operations operations);

    std::optional<QString> get(const QString& key) override;
    void set(const QString& key, const QString& value) override;
    QString addIfAbsent(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    const QString& service() const { return service_; }

private:
    Query base(const QString& key) const { return Query{service_, key}; }

    QString service_;
    Operations operations_;
};

} // namespace tevra
