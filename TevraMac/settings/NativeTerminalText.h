#pragma once

#include <QString>
#include <QStringView>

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

} // namespace tevra
