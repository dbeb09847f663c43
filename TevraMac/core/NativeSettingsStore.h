#pragma once

#include "AppProfile.h"
#include "NativeSecretStoring.h"
#include "NativeSettings.h"
#include "StoreFile.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

// Reads and writes "native-settings.json" in the storage folder; the relay token lives in
// the secret store as "relay-token", never in the file. Main thread only.
class NativeSettingsStore {
public:
    static constexpr const char* kFileName = "native-settings.json";
    static constexpr const char* kRelayTokenKey = "relay-token";

    explicit NativeSettingsStore(const AppProfile& profile);
    NativeSettingsStore(QString url, std::shared_ptr<NativeSecretStoring> secrets);

    // The stored settings, or the defaults when the file is missing or cannot be read.
    NativeSettings load();
    // Writes the settings (and, when asked, the relay token); false with `lastError` on failure.
    bool save(const NativeSettings& settings, bool updateRelayToken);
    // The stored relay token, or absent (no item, or a read error in `relayTokenReadError`).
    std::optional<QString> reloadRelayToken();

    const QString& url() const { return url_; }
    // Where an unreadable settings file is kept before the first save replaces it.
    QString badFileURL() const { return file_.keptPath(); }
    const std::optional<QString>& relayTokenReadError() const { return relayTokenReadError_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool loadFailed() const { return loadFailed_; }

    // Receives the store's failures (for the diagnostics log); set before `load()`.
    void setLog(StoreLog log) { file_.setLog(std::move(log)); }

private:
    QString url_;
    std::shared_ptr<NativeSecretStoring> secrets_;
    // Guards a file that a failed load left: the next save keeps it aside or is refused.
    StoreFile file_;
    std::optional<QString> relayTokenReadError_;
    std::optional<QString> lastError_;
    bool loadFailed_ = false;
};

} // namespace tevra
