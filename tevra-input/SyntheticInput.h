#pragma once

#include "Clock.h"
#include "EventSink.h"
#include "InputDriver.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tevra {

// Pointer and keyboard input with the protocol's timings, over the server's primitives.
// The server keeps button and modifier state for every client, so whatever an operation
// pressed is released again when it fails half-way, and every key is resolved before the
// first event.
class SyntheticInput : public InputDriver {
public:
    // Pixels of scrolling that one wheel step stands for.
    static constexpr int kPixelsPerWheelStep = 60;
    // Most wheel steps one scroll sends per direction.
    static constexpr int kMaxWheelSteps = 100;
    // Applications drop a key pressed again soon after its last press (galculator keeps its
    // key button down for about 100 ms and loses a press meanwhile), so one keycode is struck
    // again no sooner than this after its previous press.
    static constexpr double kSameKeyGapMs = 120;

    SyntheticInput(EventSink& sink, Clock& clock) : m_sink(sink), m_clock(clock) {}

    // Wheel steps for a scroll amount in pixels; the sign gives the direction.
    static int wheelSteps(double pixels);
    // A coordinate as the server takes it: rounded, held within 16 bits.
    static int coordinate(double value);

    // Asked once per "type" or "key": whether the same-key gap is kept for it. Text fields
    // take quick repeats, and typing prose with the gap would wait on nearly every space.
    // Without a test the gap is always kept.
    void setSameKeyGapTest(std::function<bool()> keepGap) { m_keepGap = std::move(keepGap); }

    void move(double x, double y) override;
    void click(double x, double y, const QString& button, std::int64_t count) override;
    void down(const QString& button, double x, double y) override;
    void up(const QString& button, double x, double y) override;
    void drag(double fromX, double fromY, double toX, double toY, const QString& button) override;
    void scroll(double x, double y, double dx, double dy) override;
    void type(const QString& text) override;
    void key(const QString& key, const QStringList& modifiers) override;

private:
    struct Stroke {
        int keycode = 0;
        bool shift = false;
        std::optional<std::uint32_t> spare;
    };

    template <typename Work> void guarded(Work&& work);
    Stroke resolve(std::uint32_t keysym);
    int shiftKeycode();
    void strike(const Stroke& stroke, double holdMs);
    void keyDown(int keycode);
    void keyUp(int keycode);
    void buttonDown(int button);
    void buttonUp(int button);
    void releaseHeld() noexcept;

    EventSink& m_sink;
    Clock& m_clock;
    std::vector<int> m_heldKeys;
    std::vector<int> m_heldButtons;
    std::function<bool()> m_keepGap;
    bool m_gapKept = true;
    // When each key was last struck, on the clock's time line.
    std::unordered_map<std::uint64_t, std::int64_t> m_lastStrikeNs;
};

} // namespace tevra
