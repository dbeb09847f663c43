/*
 * Presents a run of consecutive records as a sequence of blocks, without storing any block. The
 * list keeps the document, the first record and a count; its iterators step over the records and
 * build a handle at each read. Those handles, like the list itself, do not keep the document
 * alive, so its holder must outlast them all.
 */
#pragma once

#include "MarkdownBlock.h"

#include <iterator>

namespace tevra {

// A run of blocks kept in one document (the top-level blocks, or those of a quote), read
// as handles. Valid while the document is held.
class MarkdownBlockList {
public:
    // Reading yields a temporary handle, so `reference` is a plain value and `pointer` is void:
    // there is no stored MarkdownBlock to point at.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MarkdownBlock;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MarkdownBlock;

        const_iterator() = default;
        const_iterator(const MarkdownDocument* document, const MarkdownBlock::Record* at)
            : m_document(document), m_at(at) {}
        MarkdownBlock operator*() const { return MarkdownBlock(*m_document, *m_at); }
        MarkdownBlock operator[](difference_type i) const { return MarkdownBlock(*m_document, m_at[i]); }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        const_iterator& operator--() {
            --m_at;
            return *this;
        }
        const_iterator& operator+=(difference_type n) {
            m_at += n;
            return *this;
        }
        const_iterator operator+(difference_type n) const { return const_iterator(m_document, m_at + n); }
        difference_type operator-(const const_iterator& other) const { return m_at - other.m_at; }
        // Only the record address counts, so compare, order or subtract only iterators of the same
        // run.
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
        auto operator<=>(const const_iterator& other) const { return m_at <=> other.m_at; }

    private:
        const MarkdownDocument* m_document = nullptr;
        const MarkdownBlock::Record* m_at = nullptr;
    };

    // A default list has null pointers and count 0: begin() equals end(), so a loop over it reads
    // nothing.
    MarkdownBlockList() = default;
    MarkdownBlockList(const MarkdownDocument& document, const MarkdownBlock::Record* first, qsizetype count)
        : m_document(&document), m_first(first), m_count(count) {}

    qsizetype size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The index is not checked: it must lie from 0 to size() - 1.
    MarkdownBlock operator[](qsizetype i) const { return MarkdownBlock(*m_document, m_first[i]); }
    MarkdownBlock front() const { return (*this)[0]; }
    // Needs a non-empty list, as front() does: with count 0 the index would be -1.
    MarkdownBlock back() const { return (*this)[m_count - 1]; }
    const_iterator begin() const { return const_iterator(m_document, m_first); }
    const_iterator end() const { return const_iterator(m_document, m_first + m_count); }

    // Element by element, by content.
    bool operator==(const MarkdownBlockList& other) const;

private:
    const MarkdownDocument* m_document = nullptr;
    const MarkdownBlock::Record* m_first = nullptr;
    qsizetype m_count = 0;
};

} // namespace tevra
