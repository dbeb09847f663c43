#pragma once

#include "StyledText.h"

#include <QStringView>

namespace tevra {

// The inline markdown of one piece of text (a heading, paragraph, list item or table
// cell): code spans, emphasis, strong emphasis, strikethrough, links with titles,
// autolinks, backslash escapes and entities. Block syntax stays text, and every space and
// line break of the source is kept. Never fails.
class InlineMarkdown {
public:
    // Link brackets nest at most this deep; deeper ones stay text.
    static constexpr int maxBracketDepth = 32;

    InlineMarkdown() = delete;

    static StyledText parse(QStringView source);
    // The same, with code spans in the look the views give them: the monospaced font on a
    // background of the secondary colour at this opacity. `mayDeceive` says whether the
    // label of some link may name a host (only such a label can be deceptive).
    static constexpr double codeBackgroundOpacity = 0.15;
    static StyledText parseWithCodeLook(QStringView source, bool& mayDeceive);
};

} // namespace tevra
