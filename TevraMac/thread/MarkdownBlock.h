#pragma once

#include "MarkdownAlignment.h"
#include "MarkdownListItem.h"

#include <QStringView>

#include <memory>
#include <span>

namespace tevra {

class MarkdownBlockList;
class MarkdownDocument;

// One parsed block of markdown: a small handle into the document it was parsed into, valid
// while that document is held, and cheap to copy. Its texts are views into the document.
// The text of headings, paragraphs, list items and table cells stays inline markdown source.
class MarkdownBlock {
public:
    enum class Kind : quint8 { heading, paragraph, list, code, quote, table, rule };

    // How a document keeps one block.
    struct Record {
        Kind kind = Kind::rule;
        qint64 level = 0;     // heading
        QStringView text;     // heading and paragraph text; the code of a code block
        QStringView language; // code
        qsizetype first = 0;  // list: its first item; quote: its first block; table: its first cell
        qsizetype count = 0;  // list: items; quote: blocks; table: body rows
        qsizetype columns = 0;
        qsizetype firstAlignment = 0;
        qsizetype alignmentCount = 0;
        quint64 identity = 0;
    };

    MarkdownBlock(const MarkdownDocument& document, const Record& record)
        : m_document(&document), m_record(&record) {}

    Kind kind() const { return m_record->kind; }
    qint64 level() const { return m_record->level; }
    QStringView text() const { return m_record->text; }
    QStringView language() const { return m_record->language; }
    std::span<const MarkdownListItem> items() const;
    // The blocks of a quote.
    MarkdownBlockList blocks() const;
    std::span<const QStringView> header() const;
    std::span<const MarkdownAlignment> alignments() const;
    qsizetype rowCount() const { return m_record->kind == Kind::table ? m_record->count : 0; }
    // Body row `row` of a table: exactly as many cells as the header.
    std::span<const QStringView> row(qsizetype row) const;

    // Two blocks with the same identity are the same parse result, carried over from an
    // earlier text that the current one continues; different identities say nothing.
    quint64 identity() const { return m_record->identity; }

    // Kind and all fields, by content.
    bool operator==(const MarkdownBlock& other) const;

private:
    friend class MarkdownParser;
    MarkdownBlock(std::shared_ptr<const MarkdownDocument> owner, const Record& record);

    std::shared_ptr<const MarkdownDocument> m_owner; // only a block standing on its own holds one
    const MarkdownDocument* m_document;
    const Record* m_record;
};

} // namespace tevra
