/*
 * Loads and saves the settings in two places: the JSON file through one StoreFile, the relay token
 * through the secret store. load() decodes the file and then adds the token; save() takes the same
 * two apart again. A load that finds the file unusable leaves it guarded in the shared StoreFile,
 * and save() must get past that guard before it writes anything. Token read errors are remembered
 * separately from the last error, so they outlive a save that does not touch the token.
 */
#include "NativeSettingsStore.h"

#include "LogRedactor.h"

#include "MacKeychainSecrets.h"
#include "NativeKeychainError.h"
#include "VersionedDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <exception>

namespace tevra {

namespace {

// Rethrows the stored exception to get its type back; the handlers are tried in order, so a
// keychain error gives its own description.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NativeKeychainError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Why a settings file does not decode, in words that quote nothing of it.
QString whyNotSettings(const QByteArray& data) {
    auto top = VersionedDocument::object(data);
    if (const QString* why = std::get_if<QString>(&top))
        return *why;
    // The top level is an object here, which leaves a mistyped key as the reason fromJson()
    // refused the data.
    return QStringLiteral("\"workspacePath\", \"relayEnabled\", \"relayURL\", \"relayToken\" or \"cliPaths\" "
                          "has the wrong type");
}

} // namespace

NativeSettingsStore::NativeSettingsStore(const AppProfile& profile)
    : NativeSettingsStore(profile.storageURL + QLatin1Char('/') + QLatin1String(kFileName),
                          std::make_shared<MacKeychainSecrets>(profile.keychainService,
                                                               MacKeychainSecrets::Operations::system())) {}

// `file_` is built from the member `url_`, because the parameter has been moved from by then; this
// relies on `url_` being declared before `file_`.
NativeSettingsStore::NativeSettingsStore(QString url, std::shared_ptr<NativeSecretStoring> secrets)
    : url_(std::move(url)), secrets_(std::move(secrets)), file_(url_) {}

NativeSettings NativeSettingsStore::load() {
    loadFailed_ = false;
    const std::optional<QByteArray> data = file_.load();
    if (!data) {
        // A file that exists but cannot be read is now guarded by `file_`.
        loadFailed_ = file_.guarded();
        return NativeSettings{};
    }
    std::optional<NativeSettings> settings = NativeSettings::fromJson(*data);
    if (!settings) {
        // Marks the file as damaged, so the next save has to deal with it before writing.
        file_.damaged(whyNotSettings(*data));
        loadFailed_ = true;
        return NativeSettings{};
    }
    // A token that cannot be read does not fail the load: the settings come back with an empty
    // token and the reason stays in `relayTokenReadError_`.
    settings->relayToken = reloadRelayToken().value_or(QString());
    return *settings;
}

std::optional<QString> NativeSettingsStore::reloadRelayToken() {
    try {
        std::optional<QString> token = secrets_->get(QLatin1String(kRelayTokenKey));
        if (token)
            LogRedactor::rememberSecret(*token);
        relayTokenReadError_.reset();
        lastError_.reset();
        return token;
    } catch (...) {
        relayTokenReadError_ = describe(std::current_exception());
        lastError_ = relayTokenReadError_;
        return std::nullopt;
    }
}

bool NativeSettingsStore::save(const NativeSettings& settings, bool updateRelayToken) {
    // Makes the folder and keeps a file that the last load could not use aside: the
    // defaults in force must not silently replace a file the user could still repair.
    QString folderError;
    const bool folderReady = StoreFile::makeFolders(QFileInfo(url_).absolutePath(), &folderError);
    QString error;
    if (!file_.prepareWrite(&error)) {
        lastError_ =
            folderReady
                ? QStringLiteral("The unreadable settings file could not be kept before saving: ") + error
                : folderError;
        return false;
    }
    // The token goes first: when the secret store throws, the new settings have not been written
    // to the file.
    if (updateRelayToken) {
        try {
            LogRedactor::rememberSecret(settings.relayToken);
            secrets_->set(QLatin1String(kRelayTokenKey), settings.relayToken);
        } catch (...) {
            lastError_ = describe(std::current_exception());
            return false;
        }
    }
    // toJson() writes every key, so the token is blanked in a copy and the file gets an empty
    // "relayToken".
    NativeSettings copy = settings;
    copy.relayToken.clear();
    const QByteArray data = QJsonDocument(copy.toJson()).toJson(QJsonDocument::Compact);
    if (!file_.writeData(data, &error)) {
        lastError_ = error.isEmpty() ? QStringLiteral("Could not write %1").arg(url_) : error;
        return false;
    }
    if (updateRelayToken)
        relayTokenReadError_.reset();
    // Without a token update an earlier read error is still true, so `lastError_` can be set even
    // though the save succeeded.
    lastError_ = relayTokenReadError_;
    return true;
}

} // namespace tevra
