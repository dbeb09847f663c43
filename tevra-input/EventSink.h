#pragma once

#include <cstdint>
#include <optional>

namespace tevra {

struct KeyStroke {
    int keycode = 0;
    bool shift = false;
};

// The server's input primitives under the synthetic input: pointer motion, buttons and keys,
// and the keymap. Every call may throw HelperError("event_create_failed").
class EventSink {
public:
    virtual ~EventSink() = default;
    // Reads the keymap anew; called before an operation resolves its keys.
    virtual void loadKeymap() = 0;
    // The key that types keysym in the keymap (with Shift when it is the shifted symbol).
    virtual std::optional<KeyStroke> lookup(std::uint32_t keysym) = 0;
    // How many unused keycodes can stand in for keysyms the keymap lacks.
    virtual int spareKeycodes() = 0;
    // Maps a spare keycode to keysym (reusing one already mapped to it) and returns it. The
    // mapping stays until the keycode is needed for another symbol.
    virtual int bindSpare(std::uint32_t keysym) = 0;
    // Returns every bound spare keycode to unused, as the program ends. Never throws.
    virtual void restoreSpares() = 0;
    virtual void motion(int x, int y) = 0;
    virtual void button(int button, bool down) = 0;
    virtual void key(int keycode, bool down) = 0;
};

} // namespace tevra
