/*
 * Drives the request path of the tool piece by piece, with a fake read side and a recording input
 * driver in place of a real desktop. Raw bytes go through LineReader, which cuts them into lines;
 * ProtocolLoop turns a line into one reply line; Dispatcher picks the operation and builds the
 * reply object; RequestFields reads the numbers. The Dispatch tests hand parsed objects straight
 * to the dispatcher, while the later ones feed text or bytes to the outer layers. The input
 * operations exist only after setInputDriver, so tests that need them call it first.
 */
#include "Dispatcher.h"
#include "FakeReadSide.h"
#include "HelperError.h"
#include "LineReader.h"
#include "ProtocolLoop.h"
#include "RequestFields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Writes each call down as one line of text, so a test can compare order, arguments and defaults
// in a single list. Whole numbers appear without decimals: 1.0 becomes "1".
class RecordingInput : public InputDriver {
public:
    void move(double x, double y) override { calls << QStringLiteral("move %1 %2").arg(x).arg(y); }
    void click(double x, double y, const QString& button, std::int64_t count) override {
        calls << QStringLiteral("click %1 %2 %3 %4").arg(x).arg(y).arg(button).arg(count);
    }
    void down(const QString& button, double x, double y) override {
        calls << QStringLiteral("down %1 %2 %3").arg(button).arg(x).arg(y);
    }
    void up(const QString& button, double x, double y) override {
        calls << QStringLiteral("up %1 %2 %3").arg(button).arg(x).arg(y);
    }
    void drag(double fx, double fy, double tx, double ty, const QString& button) override {
        calls << QStringLiteral("drag %1 %2 %3 %4 %5").arg(fx).arg(fy).arg(tx).arg(ty).arg(button);
    }
    void scroll(double x, double y, double dx, double dy) override {
        calls << QStringLiteral("scroll %1 %2 %3 %4").arg(x).arg(y).arg(dx).arg(dy);
    }
    // The text "fail" stands for a driver that cannot deliver its input. It throws before anything
    // is recorded, which lets a test see how an error leaves the dispatcher.
    void type(const QString& text) override {
        if (text == u"fail")
            throw HelperError(QStringLiteral("event_create_failed"));
        calls << QStringLiteral("type ") + text;
    }
    void key(const QString& key, const QStringList& mods) override {
        // Both texts are filled in by one arg call, so a percent sign in the key is not taken for
        // a placeholder. Without modifiers the brackets stay empty.
        calls << QStringLiteral("key %1 [%2]").arg(key, mods.join(u','));
    }
    QStringList calls;
};

// The fakes come from the base class, so they are built before the dispatcher that takes them and
// destroyed after it.
class Dispatch : public ::testing::Test, protected FakeReadSide {
protected:
    Dispatcher dispatcher{ax, reader, finder, clock, QStringLiteral("gate text")};
    // Not connected at first; a test that wants the input operations passes it to setInputDriver.
    RecordingInput input;

    // One app with one window and one button, which is why the find further down reports a single
    // element.
    void SetUp() override {
        auto window = node(QStringLiteral("AXWindow"), QStringLiteral("Main"), {0, 0, 800, 600},
                           {node(QStringLiteral("AXButton"), QStringLiteral("OK"))});
        ax.addApp(5, QStringLiteral("Fixture"), window);
    }

    // Skips the line and protocol layers. Text that does not parse becomes an empty object here,
    // so bad JSON cannot be tested through this helper.
    QJsonObject handle(const char* json) {
        return dispatcher.handle(QJsonDocument::fromJson(QByteArray(json)).object());
    }
    // Empty when the reply has no error.
    QString error(const char* json) { return handle(json).value(QStringLiteral("error")).toString(); }
};

} // namespace

TEST_F(Dispatch, EnvelopeAndIds) {
    const QJsonObject missing = handle(R"({"id":7})");
    EXPECT_EQ(missing.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(missing.value(QStringLiteral("error")).toString(), QStringLiteral("missing_op"));
    EXPECT_EQ(missing.value(QStringLiteral("id")).toInt(), 7);

    // An id may be of any JSON type and comes back as it was sent, with no conversion: 2.5 stays
    // 2.5 and an object keeps its contents.
    for (const char* id : {R"("abc")", R"({"a":[1,2]})", "null", "[true]", "2.5"}) {
        const QByteArray json = QByteArray(R"({"op":"status","id":)") + id + "}";
        const QJsonObject reply = dispatcher.handle(QJsonDocument::fromJson(json).object());
        const QJsonObject wanted = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(reply.value(QStringLiteral("id")), wanted.value(QStringLiteral("id"))) << id;
        // A null id must come back as a key that holds null, which differs from leaving the key
        // out as the request without an id does.
        EXPECT_TRUE(reply.contains(QStringLiteral("id"))) << id;
    }
    EXPECT_FALSE(handle(R"({"op":"status"})").contains(QStringLiteral("id")));
    // An op that is not a text counts as missing, not as unknown.
    EXPECT_EQ(error(R"({"op":5})"), QStringLiteral("missing_op"));
}

TEST_F(Dispatch, GateComesBeforeTheOpTable) {
    // "status" is answered even without access, so a client can find out why other requests fail.
    // The state it asks for is left out, since it could not be read.
    ax.trusted = false;
    const QJsonObject status = handle(R"({"op":"status","withState":true})");
    EXPECT_EQ(status.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("trusted")), QJsonValue(false));
    EXPECT_FALSE(status.contains(QStringLiteral("state")));

    // The operation does not exist, yet the access error wins: the gate is checked before the name
    // is looked up.
    const QJsonObject gated = handle(R"({"op":"no_such","id":1})");
    EXPECT_EQ(gated.value(QStringLiteral("error")).toString(), QStringLiteral("accessibility_not_granted"));
    EXPECT_EQ(gated.value(QStringLiteral("message")).toString(), QStringLiteral("gate text"));

    ax.trusted = true; // asked anew for every request
    EXPECT_EQ(error(R"({"op":"no_such"})"), QStringLiteral("unknown_op:no_such"));
    // Operation names are compared with their case, unlike key names, which are lowered.
    EXPECT_EQ(error(R"({"op":"Status"})"), QStringLiteral("unknown_op:Status"));
    EXPECT_FALSE(handle(R"({"op":"no_such"})").contains(QStringLiteral("message")));
}

TEST_F(Dispatch, RequiredFieldsAreReadInOrder) {
    // Without a driver these operations would be unknown and no field would be read.
    dispatcher.setInputDriver(&input);
    // The first field that fails is the one reported, in a fixed order. A number in quotes and a
    // null both count as missing; for "drag", toX is reported although toY is there. "scroll"
    // without any fields names x, and its distances have defaults.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"op":"move"})", "missing_number:x"},
        {R"({"op":"move","x":"1","y":2})", "missing_number:x"},
        {R"({"op":"click","x":1})", "missing_number:y"},
        {R"({"op":"down","x":1,"y":null})", "missing_number:y"},
        {R"({"op":"drag","fromX":1,"fromY":2,"toY":3})", "missing_number:toX"},
        {R"({"op":"scroll"})", "missing_number:x"},
        {R"({"op":"type","text":5})", "missing_text"},
        {R"({"op":"key"})", "missing_key"},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(error(json), QString::fromLatin1(expected)) << json;
}

TEST_F(Dispatch, InputOpsWithoutADriverAreUnknown) {
    // Not in the table yet: no field of theirs is read, so a missing one is not reported.
    for (const char* op : {"move", "click", "down", "up", "drag", "scroll", "type", "key"}) {
        // Once without fields and once with enough of them: the same answer both times shows that
        // the missing driver decides, not the fields.
        for (const QByteArray& fields : {QByteArray(), QByteArray(R"(,"x":1,"y":2,"text":"a","key":"a")")}) {
            // The single quote mark closes the op name, and the fields bring their own leading
            // comma, so both variants give valid JSON.
            const QByteArray json = QByteArray(R"({"op":")") + op + '"' + fields + '}';
            EXPECT_EQ(dispatcher.handle(QJsonDocument::fromJson(json).object())
                          .value(QStringLiteral("error"))
                          .toString(),
                      QStringLiteral("unknown_op:") + QLatin1String(op))
                << json.constData();
        }
    }
    // These are added through setRequestOp, which this fixture does not call, so they stay unknown
    // even when their fields are complete.
    for (const char* json : {R"({"op":"ui_press","element":0})", R"({"op":"ui_set_text","text":"x"})",
                             R"({"op":"menu","path":"File > New"})", R"({"op":"open","app":"x"})"})
        EXPECT_TRUE(error(json).startsWith(QStringLiteral("unknown_op:"))) << json;

    dispatcher.setInputDriver(&input);
    EXPECT_EQ(error(R"({"op":"move"})"), QStringLiteral("missing_number:x"));
    // Passing null takes the operations out again, so the driver can be removed while the
    // dispatcher lives on.
    dispatcher.setInputDriver(nullptr);
    EXPECT_EQ(error(R"({"op":"move"})"), QStringLiteral("unknown_op:move"));
}

TEST_F(Dispatch, InputOpsPassTheirFieldsAndDefaults) {
    dispatcher.setInputDriver(&input);
    const char* requests[] = {
        R"({"op":"move","x":1.5,"y":true})",
        R"({"op":"click","x":1,"y":2})",
        R"({"op":"click","x":1,"y":2,"button":"right","count":2.9})",
        R"({"op":"down","x":1,"y":2,"button":7})",
        R"({"op":"up","x":1,"y":2,"button":"middle"})",
        R"({"op":"drag","fromX":1,"fromY":2,"toX":3,"toY":4})",
        R"({"op":"scroll","x":1,"y":2,"dy":-3})",
        R"({"op":"type","text":"hi"})",
        R"({"op":"key","key":"Enter","modifiers":["CMD",3,"Shift"]})",
        R"({"op":"key","key":"a","modifiers":"cmd"})",
        R"({"op":"click","x":1,"y":2,"count":1e300})",
        R"({"op":"click","x":1,"y":2,"count":-1e300})",
    };
    for (const char* json : requests)
        EXPECT_EQ(handle(json).value(QStringLiteral("ok")), QJsonValue(true)) << json;
    // Shows the conversions: true reads as 1, a count of 2.9 is cut to 2, and a button that is no
    // text falls back to left. Keys and modifiers are lowered, the 3 among the modifiers is
    // skipped, and modifiers that are no array give none. A count beyond 64 bits stops at the
    // nearest limit instead of overflowing.
    EXPECT_EQ(input.calls, (QStringList{
                               QStringLiteral("move 1.5 1"),
                               QStringLiteral("click 1 2 left 1"),
                               QStringLiteral("click 1 2 right 2"),
                               QStringLiteral("down left 1 2"),
                               QStringLiteral("up middle 1 2"),
                               QStringLiteral("drag 1 2 3 4 left"),
                               QStringLiteral("scroll 1 2 0 -3"),
                               QStringLiteral("type hi"),
                               QStringLiteral("key enter [cmd,shift]"),
                               QStringLiteral("key a []"),
                               QStringLiteral("click 1 2 left 9223372036854775807"),
                               QStringLiteral("click 1 2 left -9223372036854775808"),
                           }));
}

// The fake clock adds up what was slept, so the waits can be checked without real time passing.
TEST_F(Dispatch, StateSummaryTiming) {
    dispatcher.setInputDriver(&input);
    const QJsonObject state = handle(R"({"op":"state"})");
    EXPECT_EQ(state.value(QStringLiteral("state")).toObject().value(QStringLiteral("app")).toString(),
              QStringLiteral("Fixture"));
    EXPECT_EQ(clock.slept, 0);

    EXPECT_FALSE(handle(R"({"op":"click","x":1,"y":2})").contains(QStringLiteral("state")));
    // Only a true boolean asks for the state; the number 1 does not.
    EXPECT_FALSE(handle(R"({"op":"click","x":1,"y":2,"withState":1})").contains(QStringLiteral("state")));
    EXPECT_EQ(clock.slept, 0);
    EXPECT_TRUE(handle(R"({"op":"click","x":1,"y":2,"withState":true})").contains(QStringLiteral("state")));
    // After an input operation the state is read 60 ms later, so the program has time to react to
    // the click.
    EXPECT_EQ(clock.slept, 60);

    // A read operation changes nothing on the screen, so its state comes at once: the total stays
    // at the 60 ms of the click before.
    const QJsonObject found = handle(R"({"op":"ui_find","withState":true})");
    EXPECT_TRUE(found.contains(QStringLiteral("state")));
    EXPECT_EQ(found.value(QStringLiteral("elements")).toArray().size(), 1);
    EXPECT_EQ(found.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(clock.slept, 60);

    // The driver throws, and the reply carries the error's text without a state, although one was
    // asked for.
    const QJsonObject failed = handle(R"({"op":"type","text":"fail","withState":true})");
    EXPECT_EQ(failed.value(QStringLiteral("error")).toString(), QStringLiteral("event_create_failed"));
    EXPECT_FALSE(failed.contains(QStringLiteral("state")));
}

TEST_F(Dispatch, RequestOpsPlugInAndTheirKeysWin) {
    // The handler returns only its own keys and the dispatcher adds the rest. Where both set a key
    // the handler's value stays: the request's id is 1, the reply's is 99. A handler must
    // therefore not use "id" or "ok" by accident.
    dispatcher.setRequestOp(QStringLiteral("menu"), [](const QJsonObject& r) {
        return QJsonObject{{QStringLiteral("menu"), r.value(QStringLiteral("path"))},
                           {QStringLiteral("id"), 99}};
    });
    const QJsonObject reply = handle(R"({"op":"menu","path":"File > New","id":1})");
    EXPECT_EQ(reply.value(QStringLiteral("menu")).toString(), QStringLiteral("File > New"));
    EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), 99);
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(true));
}

TEST(ProtocolLines, FramingAndBadJson) {
    FakeReadSide side;
    Dispatcher dispatcher{side.ax, side.reader, side.finder, side.clock, QStringLiteral("gate")};
    QList<QByteArray> out;
    // Replies go to a callback, so the exact bytes can be compared, line feed included.
    ProtocolLoop loop(dispatcher, [&](const QByteArray& b) { out << b; });

    // Blank lines are no requests and get no reply, not even an error.
    for (const char* blank : {"", "   ", "\t \t"})
        loop.processProtocolLine(blank);
    EXPECT_TRUE(out.isEmpty());

    // Valid JSON that is not an object is refused just like JSON that is cut off. The error reply
    // has no id, even where the text contains one.
    for (const char* bad : {R"([{"id":1}])", "42", R"({"id":1,)", "\"text\"", "null"}) {
        out.clear();
        loop.processProtocolLine(bad);
        ASSERT_EQ(out.size(), 1) << bad;
        // Comparing raw bytes works because QJsonObject writes its keys in sorted order.
        EXPECT_EQ(out[0], QByteArray("{\"error\":\"bad_json\",\"ok\":false}\n")) << bad;
    }
    out.clear();
    // Spaces and tabs around the object are allowed, and text outside ASCII survives the way in
    // and out.
    loop.processProtocolLine(" \t{\"op\":\"status\",\"id\":\"\u00e9\"}\t ");
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].endsWith('\n'));
    // A line feed inside the reply would split it in two for a client that reads line by line, so
    // the only one is at the end.
    EXPECT_EQ(out[0].count('\n'), 1);
    const QJsonObject reply = QJsonDocument::fromJson(out[0]).object();
    EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), QStringLiteral("\u00e9"));
    EXPECT_EQ(reply.value(QStringLiteral("trusted")), QJsonValue(true));
}

TEST(RequestLines, OverlongLinesAreReportedOnceAndReadingGoesOn) {
    QList<QByteArray> lines;
    int overlong = 0;
    LineReader reader([&](const QByteArray& l) { lines << l; }, [&] { ++overlong; });
    // The longest line that is still accepted, next to one that is a single byte too long. In the
    // stream the first ends in a carriage return and a line feed, and neither counts towards its
    // length.
    const QByteArray atLimit(LineReader::kMaxLine, 'a');
    const QByteArray overLimit(LineReader::kMaxLine + 1, 'b');
    // Fed in pieces, as a pipe delivers them.
    const QByteArray stream = atLimit + "\r\n" + overLimit + "\n{\"op\":\"status\"}\r\nlast";
    // The pieces do not match the line ends, so a line has to be joined across calls. The last
    // piece is usually shorter.
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        reader.feed(stream.constData() + at, std::min<qsizetype>(65536, stream.size() - at));
    // Delivers "last", which has no line feed; without this call it would stay in the reader.
    reader.finish();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), LineReader::kMaxLine);
    EXPECT_EQ(lines[1], QByteArray("{\"op\":\"status\"}"));
    EXPECT_EQ(lines[2], QByteArray("last"));
    EXPECT_EQ(overlong, 1);

    // An overlong last line without its line feed is reported too.
    LineReader tail([&](const QByteArray& l) { lines << l; }, [&] { ++overlong; }, 4);
    // Here the limit is 4, so five bytes are one too many. The counter goes on from the first
    // reader's 1.
    tail.feed("12345", 5);
    tail.finish();
    EXPECT_EQ(overlong, 2);
}

// An overlong line that arrives in many small pieces is never held beyond the limit.
TEST(RequestLines, AnOverlongLineInManyPiecesIsNeverHeld) {
    // The pieces add up to 500,000 bytes against a limit of 4096, so a reader that kept the whole
    // line would stand out clearly.
    constexpr qsizetype max = 4096;
    int overlong = 0;
    QList<QByteArray> lines;
    LineReader reader([&](const QByteArray& l) { lines << l; }, [&] { ++overlong; }, max);
    const QByteArray piece(100, 'x');
    qsizetype peak = 0;
    for (int i = 0; i < 5000; ++i) {
        reader.feed(piece.constData(), piece.size());
        peak = std::max(peak, reader.heldBytes());
    }
    // Some room above the limit is allowed, because a buffer may grow in steps: at most 8194 bytes
    // here.
    EXPECT_LE(peak, 2 * (max + 1));
    // What came of the overlong line has been dropped, although its end has not arrived yet.
    EXPECT_EQ(reader.heldBytes(), 0);
    // The first line feed ends the long line, and the next line is read as usual. The line was
    // reported once, not once for each piece.
    reader.feed("\n{}\n", 4);
    EXPECT_EQ(overlong, 1);
    EXPECT_EQ(lines, QList<QByteArray>{"{}"});
}

// A line of only spaces and tabs is blank whatever its length: no reply, so later replies
// stay in step with their requests. Anything else in it makes it an overlong line.
TEST(RequestLines, BlankOverlongLinesAreNoRequest) {
    struct Case {
        const char* name;
        QByteArray line;
        int overlong;
    };
    constexpr qsizetype max = 64;
    // The no-break space and the ideographic space take two and three bytes in UTF-8, so deciding
    // whether a line is blank needs whole characters, not single bytes.
    const QByteArray nbsp = "\xC2\xA0";
    const QByteArray ideographic = "\xE3\x80\x80";
    // Each line is longer than the limit of 64 bytes, so its text cannot simply be kept and looked
    // at when it ends. A carriage return is ignored only right before the line feed. A lead byte
    // without its continuation and a byte that UTF-8 does not allow are no spaces, so those lines
    // count as overlong.
    const QList<Case> cases = {
        {"spaces", QByteArray(1000, ' '), 0},
        {"tabs and spaces", QByteArray(500, '\t') + QByteArray(500, ' '), 0},
        {"crlf end", QByteArray(1000, ' ') + '\r', 0},
        {"unicode spaces", nbsp.repeated(300) + ideographic.repeated(300), 0},
        {"just over by one", QByteArray(max + 1, ' '), 0},
        {"a letter at the end", QByteArray(1000, ' ') + 'x', 1},
        {"a letter at the start", 'x' + QByteArray(1000, ' '), 1},
        {"a carriage return inside", QByteArray(500, ' ') + '\r' + QByteArray(500, ' '), 1},
        {"a cut UTF-8 sequence", QByteArray(1000, ' ') + "\xC2", 1},
        {"invalid UTF-8", QByteArray(1000, ' ') + "\xFF ", 1},
        {"no-break space then a letter", nbsp.repeated(500) + "\xC3\xA9", 1},
    };
    for (const Case& c : cases) {
        int overlong = 0;
        QList<QByteArray> lines;
        LineReader reader([&](const QByteArray& l) { lines << l; }, [&] { ++overlong; }, max);
        const QByteArray stream = c.line + '\n';
        // One byte at a time, so every UTF-8 sequence is cut across pieces.
        for (char byte : stream)
            reader.feed(&byte, 1);
        EXPECT_EQ(overlong, c.overlong) << c.name;
        // Neither kind is handed on as a line: a blank one is dropped in silence, the others are
        // only reported.
        EXPECT_TRUE(lines.isEmpty()) << c.name;
    }
}

TEST(RequestNumbers, SaturatedAndNaNMissing) {
    // Built as an object and not from text, since JSON has no way to write NaN.
    const QJsonObject r{{"nan", qQNaN()}, {"big", 1e300}, {"small", -1e300}, {"neg", -2.9}, {"yes", true}};
    EXPECT_EQ(RequestFields::number(r, "nan"), std::nullopt);
    // NaN counts as absent, so the default applies.
    EXPECT_EQ(RequestFields::integer(r, "nan", 7), 7);
    EXPECT_EQ(RequestFields::integer(r, "big", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(RequestFields::integer(r, "small", 0), std::numeric_limits<std::int64_t>::min());
    // Cut towards zero; rounding down would give -3.
    EXPECT_EQ(RequestFields::integer(r, "neg", 0), -2);
    EXPECT_EQ(RequestFields::integer(r, "yes", 0), 1);
    // With a range given, the value is brought to its nearest end.
    EXPECT_EQ(RequestFields::integer(r, "big", 0, 0, 60000), 60000);
    // The default of 5 is only for a missing value. One that is there but too small becomes the
    // lower end, 0.
    EXPECT_EQ(RequestFields::integer(r, "small", 5, 0, 60000), 0);
    // The strict reader throws where number gives an empty value.
    EXPECT_THROW(RequestFields::num(r, "nan"), HelperError);
}
