#pragma once

#include "MarkdownAlignment.h"
#include "MarkdownListItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace tevra {

// One parsed block of markdown. The text of headings, paragraphs, list items and table
// cells stays inline markdown source.
class MarkdownBlock {
public:
    enum class Kind { heading, paragraph, list, code, quote, table, rule };

    static MarkdownBlock heading(qint64 level, const QString& text);
    static MarkdownBlock paragraph(const QString& text);
    static MarkdownBlock list(const QList<MarkdownListItem>& items);
    static MarkdownBlock code(const QString& language, const QString& code);
    static MarkdownBlock quote(const std::vector<MarkdownBlock>& blocks);
    static MarkdownBlock table(const QStringList& header, const QList<MarkdownAlignment>& alignments,
                               const QList<QStringList>& rows);
    static MarkdownBlock rule();

    Kind kind() const { return m_kind; }
    // heading
    qint64 level() const { return m_level; }
    // heading and paragraph text; the code of a code block
    const QString& text() const { return m_text; }
    const QString& language() const { return m_language; }
    const QList<MarkdownListItem>& items() const { return m_items; }
    const std::vector<MarkdownBlock>& blocks() const { return m_blocks; }
    const QStringList& header() const { return m_header; }
    const QList<MarkdownAlignment>& alignments() const { return m_alignments; }
    const QList<QStringList>& rows() const { return m_rows; }

    bool operator==(const MarkdownBlock&) const = default;

private:
    explicit MarkdownBlock(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    qint64 m_level = 0;
    QString m_text;
    QString m_language;
    QList<MarkdownListItem> m_items;
    std::vector<MarkdownBlock> m_blocks;
    QStringList m_header;
    QList<MarkdownAlignment> m_alignments;
    QList<QStringList> m_rows;
};

} // namespace tevra
