/*
 * Checks how the data folder and the keychain service are chosen from two entries of an info
 * dictionary. The pair is accepted or refused as a whole: one missing or unusable entry sends both
 * back to the defaults. Paths are compared with Qt's data location in test mode, which each test
 * switches on before asking for it.
 */
#include "AppProfile.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Asked anew at each call because the answer depends on test mode, so that must be switched on
// first.
QString base() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

TEST(AppProfileTest, BothKeysCountOnlyTogether) {
    // Points QStandardPaths at test locations instead of the user's own folders. The setting holds
    // for the whole process.
    QStandardPaths::setTestModeEnabled(true);
    struct Case {
        const char* label;
        QVariantMap info;
        QString folder; // relative to the user's data folder
        QString service;
    };
    // Expected whenever the pair is refused, even if the given service was usable by itself.
    const QString defaultService = QStringLiteral("app.tevra.desktop.macos.settings");
    // A folder must be a relative path whose parts are neither empty nor "." nor "..". So
    // "Org/Tevra" passes, while "/etc", "a/" and "a//b" each contain an empty part. With "a/../b"
    // and "svc" the result is "Tevra Dev" and the default service; "svc" is not kept.
    const Case cases[] = {
        {"nested folder and service",
         {{"TevraDataFolder", "Org/Tevra"}, {"TevraKeychainService", "svc"}},
         "Org/Tevra",
         "svc"},
        {"single name", {{"TevraDataFolder", "Tevra"}, {"TevraKeychainService", "a.b"}}, "Tevra", "a.b"},
        {"service missing", {{"TevraDataFolder", "Tevra"}}, "Tevra Dev", defaultService},
        {"service empty",
         {{"TevraDataFolder", "Tevra"}, {"TevraKeychainService", ""}},
         "Tevra Dev",
         defaultService},
        {"service not text",
         {{"TevraDataFolder", "Tevra"}, {"TevraKeychainService", 5}},
         "Tevra Dev",
         defaultService},
        {"folder missing", {{"TevraKeychainService", "svc"}}, "Tevra Dev", defaultService},
        {"folder with ..",
         {{"TevraDataFolder", "a/../b"}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"folder with .",
         {{"TevraDataFolder", "./a"}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"leading slash",
         {{"TevraDataFolder", "/etc"}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"trailing slash",
         {{"TevraDataFolder", "a/"}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"double slash",
         {{"TevraDataFolder", "a//b"}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"empty folder",
         {{"TevraDataFolder", ""}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"folder not text",
         {{"TevraDataFolder", QStringList{"a"}}, {"TevraKeychainService", "svc"}},
         "Tevra Dev",
         defaultService},
        {"empty dictionary", {}, "Tevra Dev", defaultService},
    };
    for (const Case& c : cases) {
        const AppProfile p = AppProfile::from(c.info);
        EXPECT_EQ(p.storageURL, base() + "/" + c.folder) << c.label;
        // The host's data always lies in "host" below the chosen folder, so it moves along with
        // the fallback.
        EXPECT_EQ(p.hostDataURL, base() + "/" + c.folder + "/host") << c.label;
        EXPECT_EQ(p.keychainService, c.service) << c.label;
        EXPECT_EQ(p.appName, "Tevra") << c.label;
    }
}

TEST(AppProfileTest, BuildInfoGivesAUsableProfile) {
    QStandardPaths::setTestModeEnabled(true);
    // The values come from the build and may differ between builds, so only their form is checked.
    const AppProfile p = AppProfile::fromBuildInfo();
    // The added slash rules out the data location itself and neighbours whose names merely begin
    // the same way.
    EXPECT_TRUE(p.storageURL.startsWith(base() + "/"));
    EXPECT_FALSE(p.keychainService.isEmpty());
}
