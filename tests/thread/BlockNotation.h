#pragma once

#include "MarkdownBlock.h"
#include "StyledText.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace tevra::test {

// A compact notation for blocks, so that expectations fit on one line:
// H2(text) P(text) C(lang|code) Q[...] R T(head,..|L C T|cell,..;cell,..) L[item;item]
// where an item is level:marker[box] text, box being [ ] or [x].
inline QString notation(const std::vector<MarkdownBlock>& blocks);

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
        for (const QStringList& r : b.rows())
            rows << r.join(u',');
        return QStringLiteral("T(%1|%2|%3)").arg(b.header().join(u','), aligns.join(u' '), rows.join(u';'));
    }
    case MarkdownBlock::Kind::list: {
        QStringList items;
        for (const MarkdownListItem& i : b.items()) {
            QString box;
            if (i.checked)
                box = *i.checked ? "[x]" : "[ ]";
            items << QStringLiteral("%1:%2%3 %4").arg(i.level).arg(i.marker(), box, i.text);
        }
        return QStringLiteral("L[%1]").arg(items.join(u';'));
    }
    }
    return {};
}

inline QString notation(const std::vector<MarkdownBlock>& blocks) {
    QStringList parts;
    for (const MarkdownBlock& b : blocks)
        parts << notation(b);
    return parts.join(u' ');
}

// Runs as text{flags}: e = emphasis, s = strong, c = code, x = strikethrough, m = monospaced
// font with background, ->url for a link, "title" for a link title.
inline QString notation(const StyledText& t) {
    QStringList parts;
    for (const StyledText::Run& r : t.runs()) {
        QString part = t.text().mid(r.start, r.length);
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
        if (r.attributes.font == StyledText::Font::monospacedBody &&
            r.attributes.secondaryBackgroundOpacity == 0.15)
            marks += u'm';
        if (!marks.isEmpty())
            part += u'{' + marks + u'}';
        if (!r.attributes.link.isEmpty())
            part += QStringLiteral("->") + r.attributes.link.toString();
        if (!r.attributes.linkTitle.isEmpty())
            part += u'"' + r.attributes.linkTitle + u'"';
        parts << u'<' + part + u'>';
    }
    return parts.join(QString());
}

} // namespace tevra::test
