#include "MarkdownBlock.h"

namespace tevra {

MarkdownBlock MarkdownBlock::heading(qint64 level, const QString& text) {
    MarkdownBlock b(Kind::heading);
    b.m_level = level;
    b.m_text = text;
    return b;
}

MarkdownBlock MarkdownBlock::paragraph(const QString& text) {
    MarkdownBlock b(Kind::paragraph);
    b.m_text = text;
    return b;
}

MarkdownBlock MarkdownBlock::list(const QList<MarkdownListItem>& items) {
    MarkdownBlock b(Kind::list);
    b.m_items = items;
    return b;
}

MarkdownBlock MarkdownBlock::code(const QString& language, const QString& code) {
    MarkdownBlock b(Kind::code);
    b.m_language = language;
    b.m_text = code;
    return b;
}

MarkdownBlock MarkdownBlock::quote(const std::vector<MarkdownBlock>& blocks) {
    MarkdownBlock b(Kind::quote);
    b.m_blocks = blocks;
    return b;
}

MarkdownBlock MarkdownBlock::table(const QStringList& header, const QList<MarkdownAlignment>& alignments,
                                   const QList<QStringList>& rows) {
    MarkdownBlock b(Kind::table);
    b.m_header = header;
    b.m_alignments = alignments;
    b.m_rows = rows;
    return b;
}

MarkdownBlock MarkdownBlock::rule() {
    return MarkdownBlock(Kind::rule);
}

} // namespace tevra
