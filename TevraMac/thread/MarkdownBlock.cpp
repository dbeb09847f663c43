/*
 * Reads one block's parts out of the arrays its document keeps, and compares blocks by content. A
 * record holds only offsets and counts, so each accessor adds them to the start of the matching
 * array and returns a view, copying no elements. Equality goes through the same accessors, and for
 * a quote it recurses through the block list into the nested blocks.
 */
#include "MarkdownBlock.h"

#include "MarkdownDocument.h"

#include <algorithm>

namespace tevra {

// The members are initialised in declaration order, so m_document reads the pointer from m_owner
// once it is set. The record must belong to that document, which this block then keeps alive.
MarkdownBlock::MarkdownBlock(std::shared_ptr<const MarkdownDocument> owner, const Record& record)
    : m_owner(std::move(owner)), m_document(m_owner.get()), m_record(&record) {}

// `first` indexes a different array for each kind, so another kind gets an empty span, not
// unrelated items.
std::span<const MarkdownListItem> MarkdownBlock::items() const {
    if (m_record->kind != Kind::list)
        return {};
    return {m_document->m_items.data() + m_record->first, size_t(m_record->count)};
}

MarkdownBlockList MarkdownBlock::blocks() const {
    if (m_record->kind != Kind::quote)
        return {};
    return {*m_document, m_document->m_nested.data() + m_record->first, m_record->count};
}

std::span<const QStringView> MarkdownBlock::header() const {
    if (m_record->kind != Kind::table)
        return {};
    return {m_document->m_cells.data() + m_record->first, size_t(m_record->columns)};
}

std::span<const MarkdownAlignment> MarkdownBlock::alignments() const {
    if (m_record->kind != Kind::table)
        return {};
    return {m_document->m_alignments.data() + m_record->firstAlignment, size_t(m_record->alignmentCount)};
}

std::span<const QStringView> MarkdownBlock::row(qsizetype row) const {
    if (m_record->kind != Kind::table || row < 0 || row >= m_record->count)
        return {};
    // The header takes the first `columns` cells, hence row + 1: with first 10 and 3 columns, row
    // 1 starts at 10 + 2 * 3 = 16.
    return {m_document->m_cells.data() + m_record->first + (row + 1) * m_record->columns,
            size_t(m_record->columns)};
}

bool MarkdownBlock::operator==(const MarkdownBlock& other) const {
    const Record& a = *m_record;
    const Record& b = *other.m_record;
    if (&a == &b)
        return true;
    if (a.kind != b.kind)
        return false;
    // The four-iterator form also compares lengths, so a shorter run never equals a longer one it
    // begins.
    const auto same = [](auto x, auto y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
    switch (a.kind) {
    case Kind::heading:
        return a.level == b.level && a.text == b.text;
    case Kind::paragraph:
        return a.text == b.text;
    case Kind::code:
        return a.language == b.language && a.text == b.text;
    case Kind::list:
        return same(items(), other.items());
    case Kind::quote:
        return blocks() == other.blocks();
    case Kind::table: {
        if (a.count != b.count || !same(header(), other.header()) || !same(alignments(), other.alignments()))
            return false;
        for (qsizetype r = 0; r < a.count; ++r) {
            if (!same(row(r), other.row(r)))
                return false;
        }
        return true;
    }
    case Kind::rule:
        return true;
    }
    return false;
}

} // namespace tevra
