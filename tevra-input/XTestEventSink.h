/*
 * Sends pointer, button and key events to the X server named by DISPLAY and lends unused keycodes
 * to keysyms the keymap lacks; the connection opens on first use, and the destructor puts lent
 * keycodes back before closing it.
 */
#pragma once

#include "EventSink.h"

#include <map>
#include <memory>
#include <vector>

namespace tevra {

// The live primitives: the XTest extension of the X display in DISPLAY.
class XTestEventSink : public EventSink {
public:
    XTestEventSink();
    ~XTestEventSink() override;
    XTestEventSink(const XTestEventSink&) = delete;
    XTestEventSink& operator=(const XTestEventSink&) = delete;

    void loadKeymap() override;
    std::optional<KeyStroke> lookup(std::uint32_t keysym) override;
    int spareKeycodes() override;
    int bindSpare(std::uint32_t keysym) override;
    void restoreSpares() override;
    void motion(int x, int y) override;
    void button(int button, bool down) override;
    void key(int keycode, bool down) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tevra
