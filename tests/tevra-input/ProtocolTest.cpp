/*
 * Starts the tool as a child process without a display and compares the lines it writes with the
 * lines it is sent. It prints a ready line first, then one reply for each line that is not blank,
 * in order. Some tests send everything and call finish for the output and exit code; others read
 * replies while the tool runs, and must take the ready line off first or each reply would be
 * matched to the wrong request. With no display, accessibility is not granted, so the operations
 * tried besides status are refused.
 */
#include "ToolProcess.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra::test;

namespace {

// Text that is not a JSON object gives an empty object, so a broken reply fails on its missing
// values.
QJsonObject parse(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

} // namespace

TEST(ToolProtocol, ReadyLineRepliesInOrderAndCleanExit) {
    ToolProcess tool(ToolProcess::withoutDisplay());
    // Nine lines go in, two of them blank, so seven replies follow the ready line: eight in all.
    // The first line ends in CR LF, which must not spoil its JSON.
    tool.send("{\"id\":1,\"op\":\"status\",\"withState\":true}\r\n"
              "\n"
              "   \t\n"
              "[1,2]\n"
              "{\"id\":2,\n"
              "{\"id\":{\"n\":[1]}}\n"
              "{\"id\":null,\"op\":\"ui_find\"}\n"
              "{\"op\":\"no_such_op\"}\n"
              "{\"op\":\"move\"}\n");
    // Starts at a value other than 0, so an exit code that was never filled in cannot pass.
    int rc = -2;
    const QList<QByteArray> lines = tool.finish(&rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(parse(lines[0]), (QJsonObject{{"ready", true}, {"trusted", false}}));
    EXPECT_EQ(parse(lines[1]), (QJsonObject{{"id", 1}, {"ok", true}, {"trusted", false}}));
    EXPECT_EQ(parse(lines[2]), (QJsonObject{{"ok", false}, {"error", "bad_json"}}));
    // The line was cut off after its id. The id is not rescued from it, so the reply has none.
    EXPECT_EQ(parse(lines[3]), (QJsonObject{{"ok", false}, {"error", "bad_json"}}));
    // An id is sent back as it came, here a nested object, even when the request has no op.
    EXPECT_EQ(
        parse(lines[4]),
        (QJsonObject{{"id", QJsonObject{{"n", QJsonArray{1}}}}, {"ok", false}, {"error", "missing_op"}}));
    for (int i = 5; i < 8; ++i) {
        const QJsonObject gated = parse(lines[i]);
        // The unknown op gets this error too, so permission is checked before the name of the
        // operation.
        EXPECT_EQ(gated.value("error").toString(), QStringLiteral("accessibility_not_granted")) << i;
        EXPECT_TRUE(gated.value("message").toString().contains(QStringLiteral("your code editor"))) << i;
    }
    // A null id is answered with null, while a request without an id gets a reply without one.
    EXPECT_TRUE(parse(lines[5]).contains("id"));
    EXPECT_TRUE(parse(lines[5]).value("id").isNull());
    EXPECT_FALSE(parse(lines[6]).contains("id"));
}

TEST(ToolProtocol, EndOfInputBeforeAnyRequest) {
    ToolProcess tool(ToolProcess::withoutDisplay());
    int rc = -2;
    const QList<QByteArray> lines = tool.finish(&rc);
    EXPECT_EQ(rc, 0);
    // Input that ends at once is a normal end: the ready line is the whole output.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(parse(lines[0]).value("ready"), QJsonValue(true));
}

TEST(ToolProtocol, PermissionSwitches) {
    const QList<QStringList> argLists = {
        {QStringLiteral("--permission-status")},
        {QStringLiteral("--request-permission")},
        {QStringLiteral("extra"), QStringLiteral("--request-permission"),
         QStringLiteral("--permission-status")},
    };
    for (const QStringList& args : argLists) {
        ToolProcess tool(ToolProcess::withoutDisplay(), args);
        // This request must go unanswered: with a permission switch the tool prints a single
        // status line, without a ready line, and exits. An extra argument or both switches
        // together change nothing.
        tool.send("{\"op\":\"status\"}\n");
        int rc = -2;
        const QList<QByteArray> lines = tool.finish(&rc);
        EXPECT_EQ(rc, 0) << args.join(u' ').toStdString();
        ASSERT_EQ(lines.size(), 1) << args.join(u' ').toStdString();
        EXPECT_EQ(parse(lines[0]), (QJsonObject{{"permission", "accessibility"}, {"granted", false}}));
    }
}

TEST(ToolProtocol, GateMessageNamesTheHostApplication) {
    QProcessEnvironment env = ToolProcess::withoutDisplay();
    // The tab, line feed and double blank must come out as single blanks, trimmed at the ends, so
    // that the name reads well inside the sentence.
    env.insert(QStringLiteral("TEVRA_HOST_APP_NAME"), QStringLiteral("\tMy\nCode  Editor "));
    ToolProcess tool(env);
    ASSERT_FALSE(tool.readLine().isEmpty());
    const QJsonObject reply = tool.request({{"op", "state"}, {"id", "s"}});
    EXPECT_EQ(reply.value("id").toString(), QStringLiteral("s"));
    const QString message = reply.value("message").toString();
    EXPECT_TRUE(
        message.contains(QStringLiteral("Tevra runs inside My Code Editor, so start My Code Editor in")))
        << message.toStdString();
    EXPECT_FALSE(reply.contains("state"));
}

TEST(ToolProtocol, AnOverlongLineIsBadJsonAndTheToolGoesOn) {
    ToolProcess tool(ToolProcess::withoutDisplay());
    ASSERT_FALSE(tool.readLine().isEmpty());
    QByteArray huge = "{\"id\":1,\"op\":\"type\",\"text\":\"";
    // 9 MiB is over the 8 MiB limit. The line is otherwise valid JSON, so only its length can make
    // it bad.
    huge.append(QByteArray(9 * 1024 * 1024, 'x'));
    huge.append("\"}\n");
    tool.send(huge);
    tool.send("{\"id\":2,\"op\":\"status\"}\n");
    EXPECT_EQ(parse(tool.readLine(20000)), (QJsonObject{{"ok", false}, {"error", "bad_json"}}));
    // The next reply belongs to id 2, so no leftover of the long line was taken for a request.
    EXPECT_EQ(parse(tool.readLine()), (QJsonObject{{"id", 2}, {"ok", true}, {"trusted", false}}));
}

namespace {

// The peak resident memory of a running process in KiB, from /proc; -1 when unreadable.
qint64 peakResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // VmHWM is the high-water mark, so a peak still shows after the memory is given back. From
        // "VmHWM:   5120 kB" the steps below leave 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// 200 MiB without a line feed, in pipe-sized pieces: the tool drops what is over the limit
// as it arrives, so its memory stays near the 8 MiB cap.
TEST(ToolProtocol, AnOverlongLineInManyPiecesKeepsMemoryBounded) {
    ToolProcess tool(ToolProcess::withoutDisplay());
    ASSERT_FALSE(tool.readLine().isEmpty());
    const QByteArray piece(1024 * 1024, 'x');
    for (int i = 0; i < 200; ++i) {
        tool.send(piece);
        // Each piece must leave this process before the next is queued. A tool that stopped
        // reading would fail here, with the number of the piece.
        ASSERT_TRUE(tool.process().waitForBytesWritten(20000)) << i;
    }
    tool.send("\n{\"id\":2,\"op\":\"status\"}\n");
    EXPECT_EQ(parse(tool.readLine(20000)), (QJsonObject{{"ok", false}, {"error", "bad_json"}}));
    EXPECT_EQ(parse(tool.readLine()), (QJsonObject{{"id", 2}, {"ok", true}, {"trusted", false}}));
    // Read while the tool still runs, because its /proc entry goes when it ends.
    const qint64 peak = peakResidentKiB(tool.process().processId());
    // Without this check the -1 of a failed reading would pass the upper limit below.
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "peak resident " << peak << " KiB";
}

// A blank line is no request whatever its length: 10 MB of spaces get no reply, so the next
// reply answers the next request.
TEST(ToolProtocol, AHugeBlankLineGetsNoReply) {
    ToolProcess tool(ToolProcess::withoutDisplay());
    ASSERT_FALSE(tool.readLine().isEmpty());
    // Both blank lines are longer than 8 MiB, or 8,388,608 bytes, so going over the limit alone
    // must not earn a bad_json reply.
    tool.send(QByteArray(10 * 1000 * 1000, ' ') + "\r\n");
    tool.send(QByteArray(9 * 1024 * 1024, '\t') + " \t\n");
    tool.send("{\"id\":3,\"op\":\"status\"}\n");
    EXPECT_EQ(parse(tool.readLine(20000)), (QJsonObject{{"id", 3}, {"ok", true}, {"trusted", false}}));
}
