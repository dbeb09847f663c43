/*
 * Turns pointer and keyboard requests into timed press, release and motion events on the sink.
 * Operations that press and release in one call run inside a guard: the press helpers record what
 * is held, and a failure releases it before the exception goes on. Key input is planned first, as
 * strokes that name either a mapped keycode or a character for a spare one, and then struck.
 * Strike times outlive a call, so the same-key gap also holds between requests.
 */
#include "SyntheticInput.h"

#include "HelperError.h"
#include "KeyNames.h"
#include "TextRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tevra {

namespace {

HelperError eventFailed() {
    return HelperError(QStringLiteral("event_create_failed"));
}

// The code points of a text, unpaired surrogates kept as they are so they can be skipped.
std::vector<char32_t> codePoints(QStringView text) {
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair becomes one code point and uses up both units: D83D DE00 gives 1F600.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

} // namespace

int SyntheticInput::wheelSteps(double pixels) {
    const std::int64_t amount = TextRules::roundedWithin(pixels, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
    // Only an amount that rounds to zero gives no step, such as 0.4 pixels.
    if (amount == 0)
        return 0;
    const double magnitude = std::abs(double(amount));
    // The lower bound of 1 makes a small scroll still move: 10 pixels round to 0 steps but send 1.
    // 90 pixels give 2 steps, and 6000 or more give 100.
    const int steps = int(std::clamp<double>(std::round(magnitude / kPixelsPerWheelStep), 1, kMaxWheelSteps));
    return amount < 0 ? -steps : steps;
}

int SyntheticInput::coordinate(double value) {
    return int(TextRules::roundedWithin(value, std::numeric_limits<std::int16_t>::min(),
                                        std::numeric_limits<std::int16_t>::max()));
}

// Runs the work and, if it throws, releases the recorded keys and buttons before passing the same
// exception on. Presses sent straight to the sink are not covered.
template <typename Work> void SyntheticInput::guarded(Work&& work) {
    try {
        work();
    } catch (...) {
        releaseHeld();
        throw;
    }
}

void SyntheticInput::keyDown(int keycode) {
    m_sink.key(keycode, true);
    // Recorded only after the sink took the press, so a press that threw is not released later.
    m_heldKeys.push_back(keycode);
}

void SyntheticInput::keyUp(int keycode) {
    // The release goes out before the record is dropped; if it throws, the key is still listed and
    // the guard tries it again.
    m_sink.key(keycode, false);
    if (auto it = std::find(m_heldKeys.rbegin(), m_heldKeys.rend(), keycode); it != m_heldKeys.rend())
        m_heldKeys.erase(std::next(it).base());
}

void SyntheticInput::buttonDown(int button) {
    m_sink.button(button, true);
    m_heldButtons.push_back(button);
}

void SyntheticInput::buttonUp(int button) {
    m_sink.button(button, false);
    if (auto it = std::find(m_heldButtons.rbegin(), m_heldButtons.rend(), button); it != m_heldButtons.rend())
        m_heldButtons.erase(std::next(it).base());
}

// Lets go of everything recorded, latest press first within keys and then buttons. Each release
// has its own try, so one that fails does not keep the others down, and the lists end up empty
// either way.
void SyntheticInput::releaseHeld() noexcept {
    for (auto it = m_heldKeys.rbegin(); it != m_heldKeys.rend(); ++it) {
        try {
            m_sink.key(*it, false);
        } catch (...) {
        }
    }
    for (auto it = m_heldButtons.rbegin(); it != m_heldButtons.rend(); ++it) {
        try {
            m_sink.button(*it, false);
        } catch (...) {
        }
    }
    m_heldKeys.clear();
    m_heldButtons.clear();
}

// Finds how to produce a keysym without sending anything. One that the keymap lacks is returned
// with its spare field set and keycode 0; the binding itself waits until the stroke is struck.
// Throws when there is no spare keycode to bind.
SyntheticInput::Stroke SyntheticInput::resolve(std::uint32_t keysym) {
    if (auto found = m_sink.lookup(keysym))
        return {found->keycode, found->shift, std::nullopt};
    if (m_sink.spareKeycodes() <= 0)
        throw eventFailed();
    return {0, false, keysym};
}

int SyntheticInput::shiftKeycode() {
    const auto shift = m_sink.lookup(KeyNames::kShift);
    // A Shift key that itself needs Shift could not be pressed on its own.
    if (!shift || shift->shift)
        throw eventFailed();
    return shift->keycode;
}

void SyntheticInput::strike(const Stroke& stroke, double holdMs) {
    int keycode = stroke.keycode;
    if (stroke.spare)
        keycode = m_sink.bindSpare(*stroke.spare);
    // A spare keycode carries another character each time it is bound: only the same
    // character on it again is the same key to the application.
    const std::uint64_t id = stroke.spare ? (std::uint64_t(1) << 32) | *stroke.spare : std::uint64_t(keycode);
    if (auto last = m_lastStrikeNs.find(id); m_gapKept && last != m_lastStrikeNs.end()) {
        const double sinceMs = double(m_clock.nowNs() - last->second) / 1e6;
        // The gap runs from press to press: if the last press was 50 ms ago, this sleeps the
        // remaining 70 ms.
        if (sinceMs < kSameKeyGapMs)
            m_clock.sleepMs(kSameKeyGapMs - sinceMs);
    }
    // Noted even when the gap is not kept, so a later operation that keeps it can still measure
    // from this press.
    m_lastStrikeNs[id] = m_clock.nowNs();
    keyDown(keycode);
    m_clock.sleepMs(holdMs);
    keyUp(keycode);
}

void SyntheticInput::move(double x, double y) {
    m_sink.motion(coordinate(x), coordinate(y));
}

void SyntheticInput::click(double x, double y, const QString& button, std::int64_t count) {
    const int b = KeyNames::button(button);
    // A count of 0 or less clicks once, and 5 clicks three times.
    const int n = int(std::clamp<std::int64_t>(count, 1, 3));
    guarded([&] {
        move(x, y);
        m_clock.sleepMs(5);
        for (int i = 1; i <= n; ++i) {
            buttonDown(b);
            m_clock.sleepMs(8);
            buttonUp(b);
            if (i < n)
                m_clock.sleepMs(60);
        }
    });
}

// Bypasses the held list on purpose of its job: the button has to stay down after the call, and a
// later operation that fails will not release it. The matching release is up().
void SyntheticInput::down(const QString& button, double x, double y) {
    move(x, y);
    m_sink.button(KeyNames::button(button), true);
}

void SyntheticInput::up(const QString& button, double x, double y) {
    move(x, y);
    m_sink.button(KeyNames::button(button), false);
}

void SyntheticInput::drag(double fromX, double fromY, double toX, double toY, const QString& button) {
    const int b = KeyNames::button(button);
    guarded([&] {
        move(fromX, fromY);
        m_clock.sleepMs(20);
        buttonDown(b);
        m_clock.sleepMs(20);
        for (int i = 1; i <= 12; ++i) {
            // Twelve equal steps, the last landing on the target. From 0 to 120 the pointer visits
            // 10, 20 and so on to 120.
            move(fromX + (toX - fromX) * i / 12, fromY + (toY - fromY) * i / 12);
            m_clock.sleepMs(8);
        }
        buttonUp(b);
    });
}

void SyntheticInput::scroll(double x, double y, double dx, double dy) {
    const int vertical = wheelSteps(dy);
    const int horizontal = wheelSteps(dx);
    guarded([&] {
        move(x, y);
        m_clock.sleepMs(5);
        // Buttons 4 and 5 scroll up and down, 6 and 7 left and right; a positive amount
        // scrolls up or left.
        const std::pair<int, int> wheels[] = {{vertical > 0 ? 4 : 5, std::abs(vertical)},
                                              {horizontal > 0 ? 6 : 7, std::abs(horizontal)}};
        // Vertical steps go first, then horizontal. A direction with 0 steps sends nothing,
        // whatever button its row holds. A dy of -90 becomes two clicks of button 5.
        for (const auto& [b, steps] : wheels) {
            for (int i = 0; i < steps; ++i) {
                buttonDown(b);
                buttonUp(b);
                m_clock.sleepMs(2);
            }
        }
    });
}

void SyntheticInput::key(const QString& key, const QStringList& modifiers) {
    const auto keysym = KeyNames::keysym(key);
    if (!keysym)
        throw HelperError(QStringLiteral("unknown_key:") + key);
    std::vector<std::uint32_t> modifierKeysyms;
    for (const QString& name : modifiers) {
        const ModifierKey* row = KeyNames::modifier(name);
        if (!row)
            throw HelperError(QStringLiteral("unknown_modifier:") + name);
        // Two names for the same modifier would otherwise press its key twice.
        if (std::find(modifierKeysyms.begin(), modifierKeysyms.end(), row->keysym) == modifierKeysyms.end())
            modifierKeysyms.push_back(row->keysym);
    }
    m_sink.loadKeymap();
    std::vector<int> modifierCodes;
    for (std::uint32_t m : modifierKeysyms) {
        // A modifier only works from a key the keymap already has.
        const auto found = m_sink.lookup(m);
        if (!found || found->shift)
            throw eventFailed();
        modifierCodes.push_back(found->keycode);
    }
    Stroke main = resolve(*keysym);
    // Shift is pressed only when the request lists it as a modifier, even if the key's symbol sits
    // on the shifted level.
    main.shift = false;
    m_gapKept = !m_keepGap || m_keepGap();
    guarded([&] {
        for (int code : modifierCodes) {
            keyDown(code);
            m_clock.sleepMs(1);
        }
        strike(main, 2);
        // Modifiers come up in the reverse order of their presses, after the main key is already
        // released.
        for (auto it = modifierCodes.rbegin(); it != modifierCodes.rend(); ++it) {
            m_clock.sleepMs(1);
            keyUp(*it);
        }
    });
}

void SyntheticInput::type(const QString& input) {
    QString text = input;
    // Pairs go first; otherwise "\r\n" would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    // Every key of the whole text is resolved before the first event.
    m_sink.loadKeymap();
    struct Character {
        std::vector<Stroke> strokes;
    };
    // One entry per line, each a list of graphemes with their strokes. A line may be empty: "a\n"
    // gives two entries and so ends with Enter.
    std::vector<std::vector<Character>> plan;
    bool needShift = false;
    for (const QString& line : lines) {
        std::vector<Character> characters;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
            Character c;
            for (char32_t cp : codePoints(QStringView(line).mid(start, end - start))) {
                // A code point without a keysym is skipped, and the rest of the text is still
                // typed.
                if (auto keysym = KeyNames::keysymForCodePoint(cp)) {
                    c.strokes.push_back(resolve(*keysym));
                    needShift = needShift || c.strokes.back().shift;
                }
            }
            characters.push_back(std::move(c));
            start = end;
        }
        plan.push_back(std::move(characters));
    }
    const Stroke enter = lines.size() > 1 ? resolve(KeyNames::kReturn) : Stroke{};
    // Shift is looked up only if some stroke needs it, so other text can be typed on a keymap
    // without a usable Shift key.
    const int shift = needShift ? shiftKeycode() : 0;
    m_gapKept = !m_keepGap || m_keepGap();

    guarded([&] {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (i > 0) {
                strike(enter, 2);
                m_clock.sleepMs(4);
            }
            for (const Character& c : plan[i]) {
                for (const Stroke& s : c.strokes) {
                    if (s.shift)
                        keyDown(shift);
                    strike(s, 2.5);
                    if (s.shift)
                        keyUp(shift);
                }
                // The pause follows a whole grapheme, so a letter and its combining mark are
                // struck without it between them.
                m_clock.sleepMs(1);
            }
        }
    });
}

} // namespace tevra
