#include "SyntheticInput.h"
#include "FakeEventSink.h"
#include "HelperError.h"
#include "KeyNames.h"

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

class Input : public ::testing::Test {
protected:
    FakeClock clock;
    FakeEventSink sink{clock};
    SyntheticInput input{sink, clock};

    QString errorOf(const std::function<void()>& op) {
        try {
            op();
        } catch (const HelperError& e) {
            return e.text();
        }
        return QString();
    }
};

// Keycodes of the fake keymap.
constexpr int kA = 10, kShift = 63, kCtrl = 64, kAlt = 65, kReturn = 61;

QString k(const char* dir, int code) {
    return QStringLiteral("%1 k%2").arg(QLatin1String(dir)).arg(code);
}

} // namespace

TEST(KeyNamesTable, KeySpecsModifiersAndButtons) {
    const std::pair<const char*, std::uint32_t> keys[] = {
        {"a", 'a'},
        {"z", 'z'},
        {"0", '0'},
        {"`", '`'},
        {"\\", '\\'},
        {"enter", 0xff0d},
        {"return", 0xff0d},
        {"esc", 0xff1b},
        {"tab", 0xff09},
        {"space", ' '},
        {"backspace", 0xff08},
        {"delete", 0xffff},
        {"forward_delete", 0xffff},
        {"up", 0xff52},
        {"arrow_left", 0xff51},
        {"home", 0xff50},
        {"pageup", 0xff55},
        {"pagedown", 0xff56},
        {"f1", 0xffbe},
        {"f12", 0xffc9},
    };
    for (const auto& [name, keysym] : keys)
        EXPECT_EQ(KeyNames::keysym(QString::fromLatin1(name)), keysym) << name;
    for (const char* unknown : {"A", "Enter", "f13", "ctrl", "", "aa"})
        EXPECT_EQ(KeyNames::keysym(QString::fromLatin1(unknown)), std::nullopt) << unknown;

    // "cmd" is Control here; "cmd" and "ctrl" are one key.
    const std::pair<const char*, std::uint32_t> mods[] = {
        {"cmd", 0xffe3},     {"command", 0xffe3}, {"meta", 0xffe3}, {"win", 0xffe3},    {"ctrl", 0xffe3},
        {"control", 0xffe3}, {"shift", 0xffe1},   {"alt", 0xffe9},  {"option", 0xffe9},
    };
    for (const auto& [name, keysym] : mods) {
        ASSERT_NE(KeyNames::modifier(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_EQ(KeyNames::modifier(QString::fromLatin1(name))->keysym, keysym) << name;
    }
    EXPECT_EQ(KeyNames::modifier(QStringLiteral("Shift")), nullptr);

    EXPECT_EQ(KeyNames::button(QStringLiteral("right")), 3);
    EXPECT_EQ(KeyNames::button(QStringLiteral("middle")), 2);
    for (const char* left : {"left", "Right", "", "MIDDLE", "other"})
        EXPECT_EQ(KeyNames::button(QString::fromLatin1(left)), 1) << left;

    EXPECT_EQ(KeyNames::keysymForCodePoint(U'A'), 0x41u);
    EXPECT_EQ(KeyNames::keysymForCodePoint(U'\u00e9'), 0xe9u);
    EXPECT_EQ(KeyNames::keysymForCodePoint(U'\u20ac'), 0x10020acu);
    EXPECT_EQ(KeyNames::keysymForCodePoint(U'\U0001F600'), 0x101f600u);
    EXPECT_EQ(KeyNames::keysymForCodePoint(U'\t'), 0xff09u);
    for (char32_t none : {char32_t(0), char32_t(0x1b), char32_t(0x7f), char32_t(0x85), char32_t(0xd800),
                          char32_t(0xfffe), char32_t(0x110000)})
        EXPECT_EQ(KeyNames::keysymForCodePoint(none), std::nullopt) << std::uint32_t(none);
}

TEST_F(Input, ClickCountsAndTimings) {
    const std::pair<std::int64_t, int> counts[] = {{0, 1}, {-5, 1}, {1, 1},        {2, 2},
                                                   {3, 3}, {5, 3},  {INT64_MAX, 3}};
    for (const auto& [count, presses] : counts) {
        sink.log.clear();
        input.click(10.5, -2.5, QStringLiteral("left"), count);
        EXPECT_EQ(sink.events().count(QStringLiteral("down b1")), presses) << count;
        EXPECT_EQ(sink.events().front(), QStringLiteral("move 11,-3")) << count;
    }
    sink.log.clear();
    clock.now = 0;
    input.click(1, 2, QStringLiteral("right"), 2);
    // Move, 5 ms, then down/up pairs 8 ms apart with 60 ms between the pairs.
    EXPECT_EQ(sink.log, (QStringList{QStringLiteral("move 1,2@0"), QStringLiteral("down b3@5"),
                                     QStringLiteral("up b3@13"), QStringLiteral("down b3@73"),
                                     QStringLiteral("up b3@81")}));
}

TEST_F(Input, CoordinatesAreHeldWithinTheServersRange) {
    input.move(1e300, -1e300);
    input.move(32767.4, -32768.6);
    input.move(std::numeric_limits<double>::infinity(), 0.5);
    EXPECT_EQ(sink.events(),
              (QStringList{QStringLiteral("move 32767,-32768"), QStringLiteral("move 32767,-32768"),
                           QStringLiteral("move 32767,1")}));
}

TEST_F(Input, DragMovesInTwelveStepsWithTheButtonHeld) {
    input.drag(0, 0, 120, -60, QStringLiteral("middle"));
    const QStringList e = sink.events();
    ASSERT_EQ(e.size(), 15);
    EXPECT_EQ(e[0], QStringLiteral("move 0,0"));
    EXPECT_EQ(e[1], QStringLiteral("down b2"));
    EXPECT_EQ(e[2], QStringLiteral("move 10,-5"));
    EXPECT_EQ(e[13], QStringLiteral("move 120,-60"));
    EXPECT_EQ(e[14], QStringLiteral("up b2"));
    EXPECT_NEAR(double(clock.now) / 1e6, 20 + 20 + 12 * 8, 0.001);
}

TEST_F(Input, ScrollAmountsBecomeWheelSteps) {
    const std::pair<double, int> amounts[] = {
        {0, 0},  {0.4, 0},   {0.5, 1},  {-0.5, -1}, {2.5, 1},       {59, 1},     {89, 1},
        {91, 2}, {-130, -2}, {600, 10}, {1e9, 100}, {-1e300, -100}, {6000, 100},
    };
    for (const auto& [pixels, steps] : amounts)
        EXPECT_EQ(SyntheticInput::wheelSteps(pixels), steps) << pixels;

    input.scroll(5, 6, 70, -130);
    EXPECT_EQ(sink.events(),
              (QStringList{QStringLiteral("move 5,6"), QStringLiteral("down b5"), QStringLiteral("up b5"),
                           QStringLiteral("down b5"), QStringLiteral("up b5"), QStringLiteral("down b6"),
                           QStringLiteral("up b6")}));
    sink.log.clear();
    input.scroll(5, 6, 0, 0);
    EXPECT_EQ(sink.events(), QStringList{QStringLiteral("move 5,6")});
    sink.log.clear();
    input.scroll(5, 6, -61, 61);
    EXPECT_EQ(sink.events(),
              (QStringList{QStringLiteral("move 5,6"), QStringLiteral("down b4"), QStringLiteral("up b4"),
                           QStringLiteral("down b7"), QStringLiteral("up b7")}));
}

TEST_F(Input, KeysWithModifiersPressAndReleaseInOrder) {
    input.key(QStringLiteral("a"), {QStringLiteral("shift"), QStringLiteral("cmd"), QStringLiteral("ctrl"),
                                    QStringLiteral("command")});
    EXPECT_EQ(sink.events(), (QStringList{k("down", kShift), k("down", kCtrl), k("down", kA), k("up", kA),
                                          k("up", kCtrl), k("up", kShift)}));
    EXPECT_EQ(sink.keymapLoads, 1);

    sink.log.clear();
    input.key(QStringLiteral("enter"), {});
    EXPECT_EQ(sink.events(), (QStringList{k("down", kReturn), k("up", kReturn)}));

    // A key the keymap lacks is typed from a spare keycode.
    sink.log.clear();
    input.key(QStringLiteral("home"), {QStringLiteral("alt")});
    EXPECT_EQ(sink.bound, QList<std::uint32_t>{0xff50});
    EXPECT_EQ(sink.events(), (QStringList{k("down", kAlt), k("down", 201), k("up", 201), k("up", kAlt)}));
}

TEST_F(Input, EveryKeyIsResolvedBeforeTheFirstEvent) {
    EXPECT_EQ(errorOf([&] { input.key(QStringLiteral("nope"), {QStringLiteral("shift")}); }),
              QStringLiteral("unknown_key:nope"));
    EXPECT_EQ(errorOf([&] {
                  input.key(QStringLiteral("a"), {QStringLiteral("shift"), QStringLiteral("hyper")});
              }),
              QStringLiteral("unknown_modifier:hyper"));
    // A modifier key the keymap does not have cannot be made up.
    sink.keymap.remove(kAlt);
    EXPECT_EQ(errorOf([&] {
                  input.key(QStringLiteral("a"), {QStringLiteral("shift"), QStringLiteral("alt")});
              }),
              QStringLiteral("event_create_failed"));
    // Without spare keycodes a character outside the keymap fails the whole text up front.
    sink.spares = 0;
    EXPECT_EQ(errorOf([&] { input.type(QStringLiteral("abc\u00e9")); }),
              QStringLiteral("event_create_failed"));
    EXPECT_EQ(errorOf([&] { input.key(QStringLiteral("home"), {}); }), QStringLiteral("event_create_failed"));
    EXPECT_TRUE(sink.log.isEmpty()) << sink.log.join(u' ').toStdString();
}

TEST_F(Input, WhatWasPressedIsReleasedWhenAnEventFails) {
    // Shift and Control are down when the key itself fails.
    sink.failAt = 2;
    EXPECT_EQ(errorOf([&] {
                  input.key(QStringLiteral("a"), {QStringLiteral("shift"), QStringLiteral("ctrl")});
              }),
              QStringLiteral("event_create_failed"));
    EXPECT_EQ(sink.events(),
              (QStringList{k("down", kShift), k("down", kCtrl), k("up", kCtrl), k("up", kShift)}));

    // The button is down when a drag step fails.
    FakeEventSink dragSink(clock);
    SyntheticInput dragInput(dragSink, clock);
    dragSink.failAt = 4;
    EXPECT_EQ(errorOf([&] { dragInput.drag(0, 0, 10, 10, QStringLiteral("left")); }),
              QStringLiteral("event_create_failed"));
    EXPECT_EQ(dragSink.events().last(), QStringLiteral("up b1"));
    EXPECT_EQ(dragSink.events().count(QStringLiteral("up b1")), 1);

    // Shift for a capital, then the letter fails.
    FakeEventSink typeSink(clock);
    SyntheticInput typeInput(typeSink, clock);
    typeSink.failAt = 3;
    EXPECT_EQ(errorOf([&] { typeInput.type(QStringLiteral("aB")); }), QStringLiteral("event_create_failed"));
    EXPECT_EQ(typeSink.events(),
              (QStringList{k("down", kA), k("up", kA), k("down", kShift), k("up", kShift)}));

    // A click whose release fails leaves no button down.
    FakeEventSink clickSink(clock);
    SyntheticInput clickInput(clickSink, clock);
    clickSink.failAt = 2;
    EXPECT_EQ(errorOf([&] { clickInput.click(1, 1, QStringLiteral("left"), 1); }),
              QStringLiteral("event_create_failed"));
    EXPECT_EQ(clickSink.events(),
              (QStringList{QStringLiteral("move 1,1"), QStringLiteral("down b1"), QStringLiteral("up b1")}));
}

TEST_F(Input, TypingLinesCapitalsAndCharactersOutsideTheKeymap) {
    input.type(QStringLiteral("aB\r\n\r-\u00e9\t"));
    const int kB = kA + 1;
    EXPECT_EQ(sink.events(), (QStringList{k("down", kA), k("up", kA), k("down", kShift), k("down", kB),
                                          k("up", kB), k("up", kShift), k("down", kReturn), k("up", kReturn),
                                          k("down", kReturn), k("up", kReturn), k("down", 67), k("up", 67),
                                          k("down", 201), k("up", 201), k("down", 62), k("up", 62)}));
    EXPECT_EQ(sink.bound, QList<std::uint32_t>{0xe9});

    // One character made of several code points is typed code point by code point; an emoji
    // outside the basic plane is one.
    sink.log.clear();
    sink.bound.clear();
    input.type(QStringLiteral("e\u0301\U0001F600"));
    EXPECT_EQ(sink.bound, (QList<std::uint32_t>{0x1000301, 0x101f600}));
    EXPECT_EQ(sink.events().size(), 6);

    // Controls and unpaired surrogates type nothing; an empty text posts nothing; one line
    // feed is one Return.
    sink.log.clear();
    input.type(QString(QChar(0xd800)) + QChar(0x1b));
    input.type(QString());
    EXPECT_TRUE(sink.events().isEmpty());
    input.type(QStringLiteral("\n"));
    EXPECT_EQ(sink.events(), (QStringList{k("down", kReturn), k("up", kReturn)}));
}

// A key struck again within the gap after its last press waits out the rest, in typing and
// across requests; distinct keys keep their own pace.
TEST_F(Input, TheSameKeyIsStruckAgainOnlyAfterTheGap) {
    const auto downTimes = [&](int keycode) {
        QList<double> times;
        for (const QString& l : sink.log) {
            if (l.section(u'@', 0, 0) == k("down", keycode))
                times << l.section(u'@', 1).toDouble();
        }
        return times;
    };
    const int k4 = 36 + 4; // the digits follow the 26 letters from keycode 10
    const int k1 = 36 + 1;
    input.type(QStringLiteral("44a1"));
    const QList<double> fours = downTimes(k4);
    ASSERT_EQ(fours.size(), 2);
    EXPECT_NEAR(fours[1] - fours[0], SyntheticInput::kSameKeyGapMs, 0.001);
    // "a" and "1" follow at the usual pace.
    EXPECT_NEAR(downTimes(kA).value(0) - fours[1], 3.5, 0.001);
    EXPECT_NEAR(downTimes(k1).value(0) - downTimes(kA).value(0), 3.5, 0.001);

    // The next request's key waits for the last press of that key, not for the request.
    sink.log.clear();
    const double before = double(clock.now) / 1e6;
    input.key(QStringLiteral("1"), {});
    EXPECT_NEAR(downTimes(k1).value(0) - before, SyntheticInput::kSameKeyGapMs - 3.5, 0.001);
    // Long after, no wait at all.
    clock.sleepMs(500);
    sink.log.clear();
    const double later = double(clock.now) / 1e6;
    input.type(QStringLiteral("1"));
    EXPECT_NEAR(downTimes(k1).value(0), later, 0.001);

    // Characters outside the keymap take turns on the spare keycodes without waiting.
    sink.log.clear();
    const double start = double(clock.now) / 1e6;
    input.type(QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2"));
    EXPECT_NEAR(double(clock.now) / 1e6 - start, 6 * 3.5, 0.001);

    // A line of one repeated letter: every press the gap after the one before.
    sink.log.clear();
    input.type(QStringLiteral("aaaa"));
    const QList<double> as = downTimes(kA);
    ASSERT_EQ(as.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(as[i] - as[i - 1], SyntheticInput::kSameKeyGapMs, 0.001) << i;
}

// Where the gap is not wanted (a focused text field), repeats keep the usual pace; the test
// is asked once per request.
TEST_F(Input, TheGapIsLeftOutWhereItsTestSaysSo) {
    int asked = 0;
    bool keep = false;
    input.setSameKeyGapTest([&] {
        ++asked;
        return keep;
    });
    input.type(QStringLiteral("aaaa"));
    EXPECT_NEAR(double(clock.now) / 1e6, 4 * 3.5, 0.001);
    input.key(QStringLiteral("a"), {});
    EXPECT_EQ(asked, 2);
    keep = true;
    const double before = double(clock.now) / 1e6;
    input.type(QStringLiteral("aa"));
    EXPECT_GE(double(clock.now) / 1e6 - before, SyntheticInput::kSameKeyGapMs);
    EXPECT_EQ(asked, 3);
}

TEST_F(Input, TypingTakesAtLeastThreeAndAHalfMillisecondsACharacter) {
    input.type(QStringLiteral("abcd"));
    EXPECT_NEAR(double(clock.now) / 1e6, 4 * 3.5, 0.001);
    EXPECT_EQ(sink.log[1], QStringLiteral("up k10@2.5"));
}
