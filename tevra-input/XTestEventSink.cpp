#include "XTestEventSink.h"

#include "HelperError.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <thread>

// Xlib last: its macros (None, Bool, Status) collide with everything else.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tevra {

namespace {

HelperError eventFailed() {
    return HelperError(QStringLiteral("event_create_failed"));
}

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

struct XTestEventSink::Impl {
    Display* display = nullptr;
    bool xtest = false;
    int minKeycode = 0;
    int maxKeycode = 0;
    int perKeycode = 0;
    std::vector<KeySym> keymap;
    // Keycodes with no symbol at all when first seen; they stand in for missing keysyms.
    std::vector<int> spares;
    bool sparesKnown = false;
    std::map<int, std::uint32_t> bound;
    // When each spare keycode was last mapped or pressed.
    std::map<int, std::chrono::steady_clock::time_point> lastUse;

    Display* open() {
        if (display)
            return display;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            throw eventFailed();
        XSetErrorHandler(ignoreXErrors);
        display = XOpenDisplay(nullptr);
        if (!display)
            throw eventFailed();
        int event = 0, error = 0, major = 0, minor = 0;
        xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
        return display;
    }

    Display* openForInput() {
        Display* dpy = open();
        if (!xtest)
            throw eventFailed();
        return dpy;
    }

    KeySym symAt(int keycode, int column) const {
        const std::size_t i =
            std::size_t(keycode - minKeycode) * std::size_t(perKeycode) + std::size_t(column);
        return i < keymap.size() ? keymap[i] : NoSymbol;
    }

    void load() {
        Display* dpy = openForInput();
        XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(dpy, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &per);
        if (!syms)
            throw eventFailed();
        perKeycode = per;
        keymap.assign(syms, syms + std::size_t(maxKeycode - minKeycode + 1) * std::size_t(per));
        XFree(syms);
        if (!sparesKnown) {
            sparesKnown = true;
            for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
                bool empty = true;
                for (int c = 0; c < perKeycode && empty; ++c)
                    empty = symAt(kc, c) == NoSymbol;
                if (empty)
                    spares.push_back(kc);
            }
            // The top keycodes are the least likely to belong to a real key.
            std::reverse(spares.begin(), spares.end());
        }
    }

    void change(int keycode, KeySym sym) {
        std::vector<KeySym> syms(std::size_t(std::max(perKeycode, 1)), sym);
        XChangeKeyboardMapping(display, keycode, int(syms.size()), syms.data(), 1);
        XSync(display, False);
    }
};

XTestEventSink::XTestEventSink() : d(std::make_unique<Impl>()) {}

XTestEventSink::~XTestEventSink() {
    if (d->display) {
        restoreSpares();
        XCloseDisplay(d->display);
    }
}

void XTestEventSink::loadKeymap() {
    d->load();
}

std::optional<KeyStroke> XTestEventSink::lookup(std::uint32_t keysym) {
    if (d->keymap.empty())
        d->load();
    for (int column : {0, 1}) {
        if (column >= d->perKeycode)
            break;
        for (int kc = d->minKeycode; kc <= d->maxKeycode; ++kc) {
            if (d->bound.count(kc))
                continue;
            if (d->symAt(kc, column) == KeySym(keysym))
                return KeyStroke{kc, column == 1};
        }
    }
    return std::nullopt;
}

int XTestEventSink::spareKeycodes() {
    if (!d->sparesKnown)
        d->load();
    return int(d->spares.size());
}

int XTestEventSink::bindSpare(std::uint32_t keysym) {
    using Clock = std::chrono::steady_clock;
    for (const auto& [kc, sym] : d->bound) {
        if (sym == keysym) {
            d->lastUse[kc] = Clock::now();
            return kc;
        }
    }
    if (d->spares.empty())
        throw eventFailed();
    // Mappings stay until the keycode is needed for another symbol: a client reads the new
    // keymap only when it gets to its notice, and a key it has not handled yet must still
    // mean what it meant when it was pressed. So the least recently used spare is taken,
    // and not before a quarter second has passed since its last use.
    int kc = d->spares.front();
    for (int candidate : d->spares) {
        const auto it = d->lastUse.find(candidate);
        if (it == d->lastUse.end()) {
            kc = candidate;
            break;
        }
        if (it->second < d->lastUse[kc])
            kc = candidate;
    }
    if (const auto it = d->lastUse.find(kc); it != d->lastUse.end()) {
        const auto ready = it->second + std::chrono::milliseconds(250);
        if (Clock::now() < ready)
            std::this_thread::sleep_until(ready);
    }
    d->openForInput();
    d->change(kc, KeySym(keysym));
    d->bound[kc] = keysym;
    d->lastUse[kc] = Clock::now();
    return kc;
}

void XTestEventSink::restoreSpares() {
    if (!d->display || d->bound.empty())
        return;
    // The same grace as for a remapping: the last keys typed are read with the keymap.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (const auto& [kc, sym] : d->bound)
        d->change(kc, NoSymbol);
    d->bound.clear();
    d->lastUse.clear();
}

void XTestEventSink::motion(int x, int y) {
    Display* dpy = d->openForInput();
    if (!XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime))
        throw eventFailed();
    XFlush(dpy);
}

void XTestEventSink::button(int button, bool down) {
    Display* dpy = d->openForInput();
    if (!XTestFakeButtonEvent(dpy, unsigned(button), down ? True : False, CurrentTime))
        throw eventFailed();
    XFlush(dpy);
}

void XTestEventSink::key(int keycode, bool down) {
    Display* dpy = d->openForInput();
    if (!XTestFakeKeyEvent(dpy, unsigned(keycode), down ? True : False, CurrentTime))
        throw eventFailed();
    if (d->bound.count(keycode))
        d->lastUse[keycode] = std::chrono::steady_clock::now();
    XFlush(dpy);
}

} // namespace tevra
