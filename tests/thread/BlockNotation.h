/*
 * Writes parsed Markdown blocks and styled text as short strings, so that a test can check
 * structure and styling with one string comparison. The notation() overloads call one another: a
 * document passes on its block list, the list joins the strings of its blocks, and a quote hands
 * its inner blocks back to the list overload. Styled text has an overload of its own that works
 * run by run.
 */
#pragma once

#include "MarkdownBlock.h"
#include "MarkdownBlockList.h"
#include "MarkdownDocument.h"
#include "StyledText.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// GoogleTest finds PrintTo() by argument-dependent lookup, so both overloads stay in the global
// namespace, where Qt declares its string types.
inline void PrintTo(QStringView s, std::ostream* os) {
    *os << '"' << s.toString().toStdString() << '"';
}

namespace tevra::test {

// A compact notation for blocks, so that expectations fit on one line:
// H2(text) P(text) C(lang|code) Q[...] R T(head,..|L C T|cell,..;cell,..) L[item;item]
// where an item is level:marker[box] text, box being [ ] or [x].
inline QString notation(const MarkdownBlockList& blocks);

inline QString joined(std::span<const QStringView> cells) {
    QStringList parts;
    for (QStringView c : cells)
        parts << c.toString();
    return parts.join(u',');
}

inline QString notation(const MarkdownBlock& b) {
    switch (b.kind()) {
    case MarkdownBlock::Kind::heading:
        return QStringLiteral("H%1(%2)").arg(b.level()).arg(b.text());
    case MarkdownBlock::Kind::paragraph:
        return QStringLiteral("P(%1)").arg(b.text());
    case MarkdownBlock::Kind::code:
        return QStringLiteral("C(%1|%2)").arg(b.language(), b.text());
    case MarkdownBlock::Kind::quote:
        return QStringLiteral("Q[%1]").arg(notation(b.blocks()));
    case MarkdownBlock::Kind::rule:
        return QStringLiteral("R");
    case MarkdownBlock::Kind::table: {
        QStringList aligns;
        for (MarkdownAlignment a : b.alignments())
            aligns << (a == MarkdownAlignment::leading ? "L" : a == MarkdownAlignment::center ? "C" : "T");
        QStringList rows;
        for (qsizetype r = 0; r < b.rowCount(); ++r)
            rows << joined(b.row(r));
        // Head, alignments and rows in that order: a two-column table with one row reads T(a,b|L
        // C|1,2).
        return QStringLiteral("T(%1|%2|%3)").arg(joined(b.header()), aligns.join(u' '), rows.join(u';'));
    }
    case MarkdownBlock::Kind::list: {
        QStringList items;
        for (const MarkdownListItem& i : b.items()) {
            QString box;
            if (i.checked)
                box = *i.checked ? "[x]" : "[ ]";
            // An item with no check state leaves the box out, giving 1:- a where a ticked one
            // gives 1:-[x] a. Filling the last three places in one call keeps a %1 inside the
            // item's text from being taken as a place.
            items << QStringLiteral("%1:%2%3 %4").arg(i.level).arg(i.marker(), box, i.text.toString());
        }
        return QStringLiteral("L[%1]").arg(items.join(u';'));
    }
    }
    // The switch has no default label, so a compiler can warn about a kind it leaves out.
    return {};
}

inline QString notation(const MarkdownBlockList& blocks) {
    QStringList parts;
    for (const MarkdownBlock b : blocks)
        parts << notation(b);
    return parts.join(u' ');
}

inline QString notation(const MarkdownBlocks& document) {
    return notation(document->blocks());
}

// Runs as text{flags}: e = emphasis, s = strong, c = code, x = strikethrough, m = monospaced
// font with background, ->url for a link, "title" for a link title.
inline QString notation(const StyledText& t) {
    QStringList parts;
    for (const StyledText::Run& r : t.runs()) {
        QString part = t.text().mid(r.start, r.length).toString();
        QString marks;
        const unsigned f = r.attributes.flags;
        if (f & StyledText::emphasized)
            marks += u'e';
        if (f & StyledText::stronglyEmphasized)
            marks += u's';
        if (f & StyledText::code)
            marks += u'c';
        if (f & StyledText::strikethrough)
            marks += u'x';
        // Font and background must both match, the opacity exactly, so a code span reads {cm} and
        // one lacking either reads {c}.
        if (r.attributes.font == StyledText::Font::monospacedBody &&
            r.attributes.secondaryBackgroundOpacity == 0.15)
            marks += u'm';
        if (!marks.isEmpty())
            part += u'{' + marks + u'}';
        if (!r.attributes.link.isEmpty())
            part += QStringLiteral("->") + r.attributes.link.toString();
        if (!r.attributes.link.title().isEmpty())
            part += u'"' + r.attributes.link.title() + u'"';
        parts << u'<' + part + u'>';
    }
    // Runs bring their own brackets, so no separator is needed and the place where one run ends
    // stays visible.
    return parts.join(QString());
}

} // namespace tevra::test
