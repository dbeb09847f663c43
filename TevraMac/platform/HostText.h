#pragma once

#include <QString>

namespace tevra {

// Host, agent and peer text as a view draws it: its explicit embeddings, overrides and
// isolates (U+202A-U+202E, U+2066-U+2069) removed, so a title such as
// "abc<RLO>evil.exe<PDF>gpj.txt" reads in the order it was written, and the rest wrapped in
// one first-strong isolate, so right-to-left text cannot reorder what the view draws around
// it. Only for drawing: what is stored, compared, copied or spoken stays the text itself.
class HostText {
public:
    // The most of one text a label or button shows (UTF-16 units).
    static constexpr qsizetype kMostShown = 4000;

    static QString isolated(const QString& text);
    // Whether `text` holds an embedding, override or isolate control.
    static bool hasDirectionalControls(const QString& text);
    // What a label shows: `text` itself when it holds no directional control (ordinary text
    // stays exactly as it is), else isolated(text).
    static QString shown(const QString& text);
    // A text too long to read in one place as a view shows it: its first kMostShown units
    // (never half a surrogate pair) and an ellipsis; shorter text stays exactly as it is.
    // Laying out more would hold the window up at every resize, and no one reads on.
    static QString shortened(const QString& text);
    // What a one-line place (a chat's row, its header) draws of `text`: line breaks and tabs
    // as single spaces, other control characters (which fonts draw as boxes) left out. Text
    // without them stays exactly as it is.
    static QString oneLine(const QString& text);
    // `text` as a screen reader can be handed it: each NUL a space (the accessibility bus ends
    // a string at the first, so a title starting with one would be silent); as long as `text`,
    // so offsets into it still hold.
    static QString spoken(const QString& text);

private:
    HostText() = delete;
};

} // namespace tevra
