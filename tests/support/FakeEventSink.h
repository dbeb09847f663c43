/*
 * Writes key, button and pointer events to a text log instead of sending them anywhere. lookup()
 * searches a small keymap filled by the constructor, and bindSpare() hands out made-up keycodes
 * for other keysyms. Times come from the FakeClock passed in, so sharing it with the code under
 * test lets a test check pauses as well as order.
 */
#pragma once

#include "EventSink.h"
#include "FakeAccessibility.h"
#include "HelperError.h"

#include <QMap>
#include <QStringList>

namespace tevra::test {

// A keymap of lower-case letters, digits and a few named keys (shifted symbols in the second
// column), that writes down every event with the fake clock's time in milliseconds.
class FakeEventSink : public EventSink {
public:
    explicit FakeEventSink(FakeClock& clock) : m_clock(clock) {
        // Letters take keycodes 10 to 35 and digits 36 to 45, clear of the named keys from 60 on.
        int kc = 10;
        for (char c = 'a'; c <= 'z'; ++c)
            keymap[kc++] = {std::uint32_t(c), std::uint32_t(c - 'a' + 'A')};
        for (char c = '0'; c <= '9'; ++c)
            keymap[kc++] = {std::uint32_t(c), 0};
        keymap[60] = {' ', 0};
        keymap[61] = {0xff0d, 0}; // Return
        keymap[62] = {0xff09, 0}; // Tab
        keymap[63] = {0xffe1, 0}; // Shift_L
        keymap[64] = {0xffe3, 0}; // Control_L
        keymap[65] = {0xffe9, 0}; // Alt_L
        keymap[66] = {0xffc2, 0}; // F5
        keymap[67] = {'-', '_'};
    }

    void loadKeymap() override { ++keymapLoads; }
    std::optional<KeyStroke> lookup(std::uint32_t keysym) override {
        for (auto it = keymap.begin(); it != keymap.end(); ++it) {
            if (it->first == keysym)
                return KeyStroke{it.key(), false};
        }
        // Shifted symbols come second, so a key that needs no Shift wins: 'A' gives keycode 10
        // with Shift. Keysym 0 is refused because 0 marks an empty shifted column.
        for (auto it = keymap.begin(); it != keymap.end(); ++it) {
            if (it->second == keysym && keysym != 0)
                return KeyStroke{it.key(), true};
        }
        return std::nullopt;
    }
    int spareKeycodes() override { return spares; }
    int bindSpare(std::uint32_t keysym) override {
        log << QStringLiteral("bind %1").arg(keysym, 0, 16);
        bound << keysym;
        // Codes start at 201. The keymap and spares stay unchanged, so lookup() still does not
        // find the keysym.
        return 200 + int(bound.size());
    }
    void restoreSpares() override {}
    void motion(int x, int y) override { event(QStringLiteral("move %1,%2").arg(x).arg(y)); }
    void button(int b, bool down) override {
        event(QStringLiteral("%1 b%2").arg(down ? "down" : "up").arg(b));
    }
    void key(int kc, bool down) override {
        event(QStringLiteral("%1 k%2").arg(down ? "down" : "up").arg(kc));
    }

    // Events only, without times or bindings.
    QStringList events() const {
        QStringList out;
        for (const QString& l : log) {
            if (!l.startsWith(u"bind"))
                out << l.section(u'@', 0, 0);
        }
        return out;
    }

    QMap<int, std::pair<std::uint32_t, std::uint32_t>> keymap;
    int spares = 4;
    QList<std::uint32_t> bound;
    QStringList log;
    int keymapLoads = 0;
    // The event with this index (from 0) fails.
    int failAt = -1;

private:
    void event(const QString& what) {
        // The count moves on even when this throws: with failAt 2 the third event is lost and the
        // fourth is logged.
        if (failAt == eventCount++)
            throw HelperError(QStringLiteral("event_create_failed"));
        log << what + QStringLiteral("@%1").arg(double(m_clock.now) / 1e6);
    }
    FakeClock& m_clock;
    int eventCount = 0;
};

} // namespace tevra::test
