#include "DiagnosticsLog.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tevra::DiagnosticsLog;

TEST(DiagnosticsLogTest, StampsAndRedactsEachLine) {
    DiagnosticsLog log(nullptr, [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC); });
    log.append("relay token=abcdef ready");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0], "2026-03-04T05:06:07Z relay token=[REDACTED] ready");

    // The stamp is UTC whatever the clock's zone, and never redacted.
    DiagnosticsLog offset(nullptr,
                          [] { return QDateTime(QDate(2026, 3, 4), QTime(7, 6, 7), QTimeZone(7200)); });
    offset.append("code: 123456");
    EXPECT_EQ(offset.lines()[0], "2026-03-04T05:06:07Z code: [REDACTED]");
}

TEST(DiagnosticsLogTest, ALineWithAnUnpairedSurrogateIsRedactedToo) {
    DiagnosticsLog log(nullptr, [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); });
    log.append(QStringLiteral("host said ") + QChar(char16_t(0xD800)) +
               QStringLiteral(" token=abcdef123456"));
    EXPECT_EQ(log.lines().value(0), QStringLiteral("2026-03-04T05:06:07Z host said \uFFFD token=[REDACTED]"));
}

TEST(DiagnosticsLogTest, KeepsTheNewest500) {
    DiagnosticsLog log;
    QSignalSpy changed(&log, &DiagnosticsLog::changed);
    for (int i = 0; i < 500; ++i)
        log.append(QString::number(i));
    EXPECT_EQ(changed.count(), 500);
    log.append("500");
    EXPECT_EQ(changed.count(), 502); // the append and the trim
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 500);
    EXPECT_TRUE(lines.front().endsWith(" 1"));
    EXPECT_TRUE(lines.back().endsWith(" 500"));
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(lines[i].endsWith(" " + QString::number(i + 1)));
}

TEST(DiagnosticsLogTest, AppendsFromSeveralThreads) {
    DiagnosticsLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                log.append("line");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(log.lines().size(), 500);
}
