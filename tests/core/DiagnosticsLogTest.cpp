#include "DiagnosticsLog.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include "TestSupport.h"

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

TEST(DiagnosticsLogTest, LongLinesAreCutAfterTheirRedactionAndTheLogIsBoundedInBytes) {
    DiagnosticsLog log(nullptr, [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); });
    // A secret that straddles the cut is still recognised whole, and what follows is gone.
    const QString head(DiagnosticsLog::kMaxLineLength - 20, u'a');
    log.append(head + " token=abcdefghijklmnop" + QString(20'000'000, u'b'));
    const QString line = log.lines().value(0);
    EXPECT_TRUE(line.startsWith("2026-03-04T05:06:07Z " + head + " token=[REDACTED]"))
        << line.left(80).toStdString();
    EXPECT_FALSE(line.contains("abcdefghij"));
    EXPECT_TRUE(line.endsWith(
        QStringLiteral(" \u2026 [line cut: %1 characters in all]").arg(head.size() + 23 + 20'000'000)));
    EXPECT_LT(line.size(), DiagnosticsLog::kMaxLineLength + 100);

    // A high surrogate at the cut goes with its pair.
    const QString emoji = QStringLiteral("\U0001F600");
    log.append(QString(DiagnosticsLog::kMaxLineLength - 1, u'c') + emoji + "tail");
    EXPECT_FALSE(log.lines().last().contains(emoji.front()));

    // Many long lines: the newest stay, within the bound.
    for (int i = 0; i < 400; ++i)
        log.append(QString::number(i) + QString(DiagnosticsLog::kMaxLineLength, u'x'));
    qsizetype bytes = 0;
    for (const QString& l : log.lines())
        bytes += l.size() * 2;
    EXPECT_LE(bytes, DiagnosticsLog::kMaxBytes);
    EXPECT_GT(bytes, DiagnosticsLog::kMaxBytes - 2 * (DiagnosticsLog::kMaxLineLength + 100));
    EXPECT_TRUE(log.lines().last().contains(" 399xxx"));
}

TEST(DiagnosticsLogTest, PostedLinesArriveRedactedInOrderAndAFloodIsCountedNotKept) {
    DiagnosticsLog log;
    QSignalSpy changed(&log, &DiagnosticsLog::changed);
    // Posted from another thread while this one is busy: one batch at most goes on its way,
    // the rest wait within the bound and the oldest of them are dropped.
    const int total = 3000;
    std::thread poster([post = log.poster()] {
        for (int i = 0; i < total; ++i)
            post(QStringLiteral("line %1 token=secret%1").arg(i));
    });
    poster.join();
    EXPECT_TRUE(log.lines().isEmpty()) << "nothing is appended behind the log's thread";
    ASSERT_TRUE(tevra::test::waitUntil(
        [&] { return log.lines().value(log.lines().size() - 1).contains("line 2999 "); }));
    const QStringList lines = log.lines();
    EXPECT_LE(changed.count(), 6) << "a signal per batch, not per line";
    qsizetype marker = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].contains("secret")) << lines[i].toStdString();
        if (lines[i].contains(QStringLiteral("\u2026 ")))
            marker = i;
    }
    ASSERT_GE(marker, 0);
    // What follows the last note is the newest, whole and in order; with what was dropped
    // and what went before, every line is accounted for. It is the bound's worth of lines,
    // or more when the batch that went on its way was taken late (on a loaded machine the
    // note can be in it, and the lines posted after it follow with nothing dropped).
    const qsizetype after = lines.size() - marker - 1;
    EXPECT_GE(after, DiagnosticsLog::kMaxWaiting);
    EXPECT_LT(after, total);
    for (qsizetype i = 0; i < after; ++i)
        EXPECT_TRUE(lines[marker + 1 + i].contains(
            QStringLiteral(" line %1 token=[REDACTED]").arg(total - after + i)));
    const QRegularExpression note(QStringLiteral("\u2026 (\\d+) lines dropped$"));
    qint64 accounted = 0;
    for (const QString& line : lines) {
        const auto match = note.match(line);
        accounted += match.hasMatch() ? match.captured(1).toLongLong() : 1;
    }
    EXPECT_TRUE(note.match(lines[marker]).hasMatch()) << lines[marker].toStdString();
    if (lines.size() < DiagnosticsLog::kMaxLines) {
        EXPECT_EQ(accounted, total);
    }

    // A poster kept after the log is gone does nothing.
    auto post = std::make_unique<DiagnosticsLog>()->poster();
    post("after");
}
