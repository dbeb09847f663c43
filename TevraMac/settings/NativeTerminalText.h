#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace tevra {

// Turns the raw output of a terminal (carriage returns, backspaces, tabs, VT/ANSI escape
// sequences) into the plain text the Terminals page shows: progress bars, prompts that
// redraw themselves and cleared lines come out as the user saw them; colours, titles and
// every other sequence are dropped. Pure: each call starts from a fresh line editor.
//
// Whatever the program prints, the result stays bounded: the cursor never passes the right
// margin (a write there continues on a new line, as a terminal wraps), one character keeps
// at most its first few scalars, and only the newest lines are kept.
class NativeTerminalText {
public:
    NativeTerminalText() = delete;

    // Columns of a line; moves stop at the last one.
    static constexpr qint64 maxColumns = 1024;
    // UTF-16 units of the result; older lines are dropped first.
    static constexpr qsizetype maxOutputLength = qsizetype(1) << 20;
    // UTF-16 units one character (grapheme cluster) keeps.
    static constexpr qsizetype maxCharacterLength = 32;

    static QString normalize(QStringView output);
};

// The same text kept up to date as output arrives, so each write costs its own length and
// not the whole scroll-back's: a copy of the text is brought up to date with the changes.
// A character whose scalars arrive in two writes counts as two for the line editor.
class NativeTerminalStream {
public:
    // To bring a copy up to date: with `reset`, it becomes `append`; otherwise its first
    // `dropFront` units and its last `dropBack` units (the cursor's line as it was) go, and
    // `append` follows what is left.
    struct Change {
        bool reset = false;
        qsizetype dropFront = 0;
        qsizetype dropBack = 0;
        QString append;
    };

    NativeTerminalStream();
    ~NativeTerminalStream();
    NativeTerminalStream(const NativeTerminalStream&) = delete;
    NativeTerminalStream& operator=(const NativeTerminalStream&) = delete;

    void feed(QStringView output);
    // What changed since the last take; the first one resets.
    Change take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tevra
