#include "TextRules.h"
#include "ProtocolLoop.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tevra;

TEST(TextRules, ClipTrimsJoinsLinesAndCutsAtCharacters) {
    struct Case {
        std::optional<QString> in;
        int max;
        std::optional<QString> out;
    };
    const QString e = QStringLiteral("e\u0301"); // one character, two code units
    const Case cases[] = {
        {std::nullopt, 80, std::nullopt},
        {QStringLiteral("  \n\t "), 80, std::nullopt},
        {QStringLiteral("  two\nlines \n"), 80, QStringLiteral("two lines")},
        {QString(5, u'x'), 5, QString(5, u'x')},
        {QString(6, u'x'), 5, QString(5, u'x') + QChar(0x2026)},
        {e.repeated(6), 5, e.repeated(5) + QChar(0x2026)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRules::clip(c.in, c.max), c.out) << (c.in ? c.in->toStdString() : "none");
}

TEST(TextRules, QueryNormalisationFoldsCaseAccentsAndEllipses) {
    EXPECT_EQ(TextRules::normalizeQuery(QStringLiteral("  Café Crème\u2026 ")), QStringLiteral("cafe creme"));
    EXPECT_EQ(TextRules::normalizeQuery(QStringLiteral("Save As...")), QStringLiteral("save as"));
    EXPECT_EQ(TextRules::normalizeQuery(QStringLiteral("ÅNGSTRÖM")), QStringLiteral("angstrom"));
}

TEST(TextRules, AppNameNormalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Google Chrome", "google chrome"},
        {"google chrome app", "google chrome"},
        {"Chrome", "chrome"},
        {"the chrome browser", "chrome"},
        {"app", "app"},
        {"Safari.app", "safari"},
        {"a", ""},
        {"The", ""},
        {"an app", ""},
        {"xy app", "xy"},
        {"x app", "x app"},
        {"\U0001D49C app", "\U0001D49C app"}, // one character, two code units: too short to drop
        {"Visual Studio Code Application", "visual studio code"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TextRules::normalizeAppName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TextRules, IntegerConversionsRefuseWhatDoesNotFit) {
    EXPECT_EQ(TextRules::rounded(2.5), 3);
    EXPECT_EQ(TextRules::rounded(-2.5), -3);
    EXPECT_EQ(TextRules::truncated(-7.9), -7);
    EXPECT_EQ(TextRules::truncated(1e300), std::nullopt);
    EXPECT_EQ(TextRules::truncated(-1e19), std::nullopt);
    EXPECT_EQ(TextRules::rounded(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(TextRules::truncated(std::nan("")), std::nullopt);
}

TEST(HostAppName, CleansTheEnvironmentValue) {
    EXPECT_EQ(ProtocolLoop::normalizedHostAppName(std::nullopt), QStringLiteral("your code editor"));
    EXPECT_EQ(ProtocolLoop::normalizedHostAppName(QStringLiteral("   ")), QStringLiteral("your code editor"));
    EXPECT_EQ(ProtocolLoop::normalizedHostAppName(QStringLiteral("\tVisual\nStudio  Code")),
              QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(ProtocolLoop::normalizedHostAppName(QStringLiteral("a\u0001b\u007fc")),
              QStringLiteral("a b c"));
    EXPECT_EQ(ProtocolLoop::normalizedHostAppName(QString(200, u'x')), QString(120, u'x'));
}

TEST(HostAppName, GateMessageNamesTheHostThreeTimes) {
    const QString m = ProtocolLoop::accessibilityMessage(QStringLiteral("Cursor"));
    EXPECT_EQ(
        m, QStringLiteral("Mouse/keyboard control needs the X display and the desktop\u2019s accessibility "
                          "bus (AT-SPI). Tevra runs inside Cursor, so start Cursor in a desktop session "
                          "that has both (DISPLAY set, accessibility support turned on in the "
                          "desktop\u2019s settings), then fully quit and relaunch Cursor."));
    // It speaks of this desktop, not of another system's settings.
    static const QRegularExpression foreign(
        QStringLiteral("\\bMacs?\\b|macOS|Finder|System Settings|Privacy & Security|\u2318|\u2325|Keychain"));
    EXPECT_FALSE(m.contains(foreign)) << m.toStdString();
}
