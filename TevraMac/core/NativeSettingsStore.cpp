#include "NativeSettingsStore.h"

#include "AtomicFile.h"
#include "MacKeychainSecrets.h"
#include "NativeKeychainError.h"
#include "StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <exception>
#include <unistd.h>

namespace tevra {

namespace {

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

} // namespace

NativeSettingsStore::NativeSettingsStore(const AppProfile& profile)
    : NativeSettingsStore(profile.storageURL + QLatin1Char('/') + QLatin1String(kFileName),
                          std::make_shared<MacKeychainSecrets>(profile.keychainService,
                                                               MacKeychainSecrets::Operations::system())) {}

NativeSettingsStore::NativeSettingsStore(QString url, std::shared_ptr<NativeSecretStoring> secrets)
    : url_(std::move(url)), secrets_(std::move(secrets)) {}

NativeSettings NativeSettingsStore::load() {
    loadFailed_ = false;
    QFile file(url_);
    if (!file.open(QIODevice::ReadOnly)) {
        loadFailed_ = QFileInfo::exists(url_);
        unreadableFileAtRisk_ = loadFailed_;
        return NativeSettings{};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        loadFailed_ = true;
        unreadableFileAtRisk_ = true;
        return NativeSettings{};
    }
    std::optional<NativeSettings> settings = NativeSettings::fromJson(data);
    if (!settings) {
        loadFailed_ = true;
        unreadableFileAtRisk_ = true;
        return NativeSettings{};
    }
    unreadableFileAtRisk_ = false;
    settings->relayToken = reloadRelayToken().value_or(QString());
    return *settings;
}

std::optional<QString> NativeSettingsStore::reloadRelayToken() {
    try {
        std::optional<QString> token = secrets_->get(QLatin1String(kRelayTokenKey));
        relayTokenReadError_.reset();
        lastError_.reset();
        return token;
    } catch (...) {
        relayTokenReadError_ = describe(std::current_exception());
        lastError_ = relayTokenReadError_;
        return std::nullopt;
    }
}

// The defaults in force after a failed load must not silently replace a file the user could
// still repair: it stays beside the new one, replacing an older copy.
bool NativeSettingsStore::keepUnreadableFile() {
    if (!unreadableFileAtRisk_)
        return true;
    if (!QFileInfo::exists(url_)) {
        unreadableFileAtRisk_ = false;
        return true;
    }
    const QByteArray source = QFile::encodeName(url_);
    const QByteArray target = QFile::encodeName(badFileURL());
    ::unlink(target.constData());
    // A second name keeps the exact file, even one we may not read; copy where links are not supported.
    QString error;
    if (::link(source.constData(), target.constData()) != 0) {
        QFile file(url_);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        } else {
            const QByteArray data = file.readAll();
            if (file.error() != QFileDevice::NoError)
                error = file.errorString();
            else if (!AtomicFile::write(badFileURL(), data, 0600, &error) && error.isEmpty())
                error = QStringLiteral("Could not write %1").arg(badFileURL());
        }
    }
    if (!error.isEmpty()) {
        lastError_ = QStringLiteral("The unreadable settings file could not be kept before saving: ") + error;
        return false;
    }
    unreadableFileAtRisk_ = false;
    log(QStringLiteral("The settings file could not be read; it was kept as ") + badFileURL() +
        QStringLiteral(" before the new settings replaced it"));
    return true;
}

bool NativeSettingsStore::save(const NativeSettings& settings, bool updateRelayToken) {
    QString error;
    if (!StoreFile::makeFolders(QFileInfo(url_).absolutePath(), &error)) {
        lastError_ = error;
        return false;
    }
    if (!keepUnreadableFile())
        return false;
    if (updateRelayToken) {
        try {
            secrets_->set(QLatin1String(kRelayTokenKey), settings.relayToken);
        } catch (...) {
            lastError_ = describe(std::current_exception());
            return false;
        }
    }
    NativeSettings copy = settings;
    copy.relayToken.clear();
    const QByteArray data = QJsonDocument(copy.toJson()).toJson(QJsonDocument::Compact);
    if (!AtomicFile::write(url_, data, 0600, &error)) {
        lastError_ = error.isEmpty() ? QStringLiteral("Could not write %1").arg(url_) : error;
        return false;
    }
    if (updateRelayToken)
        relayTokenReadError_.reset();
    lastError_ = relayTokenReadError_;
    return true;
}

} // namespace tevra
