#pragma once

#include "MarkdownBlock.h"
#include "MarkdownBlockList.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace tevra {

// The blocks of one markdown text, parsed once and never changed afterwards, so that any
// number of readers on any thread may share it. Texts that need no rewriting (nearly all
// of them) are views into the source text it keeps; the few that do (joined indented lines,
// cells with escaped pipes) live in storage of its own.
class MarkdownDocument {
    struct Passkey {};

public:
    explicit MarkdownDocument(Passkey) {}
    MarkdownDocument(const MarkdownDocument&) = delete;
    MarkdownDocument& operator=(const MarkdownDocument&) = delete;

    MarkdownBlockList blocks() const { return {*this, m_blocks.data(), qsizetype(m_blocks.size())}; }
    // The text as parsed.
    QStringView source() const { return m_source; }

    // How many top-level blocks at the start equal those of `other`: what a view of `other`
    // may keep when it shows this document instead. Blocks carried over from an earlier text
    // compare by identity; only the rest are compared by content.
    qsizetype commonLeadingBlocks(const MarkdownDocument& other) const;

    // About how much memory the document holds, in UTF-16 code units.
    qsizetype footprint() const;

private:
    friend class MarkdownBlock;
    friend class MarkdownBlockList;
    friend class MarkdownParser;

    // What a parse writes, kept per thread and reused; the finished document gets a packed
    // copy.
    struct Store {
        std::vector<MarkdownBlock::Record> blocks; // the top level
        std::vector<MarkdownBlock::Record> nested; // blocks inside quotes, each quote's contiguous
        std::vector<MarkdownListItem> items;       // each list's contiguous
        std::vector<QStringView> cells;            // each table's header, then its rows, row by row
        std::vector<MarkdownAlignment> alignments;
        void clear();
        // Gives back storage that one long text made grow.
        void release();
    };

    // Where a longer text that begins with this one may pick up parsing: the first source
    // offset whose line no earlier block looked at, and how much of each store was made by
    // then. Offset 0 means nothing can be carried over.
    struct Resume {
        qsizetype offset = 0;
        size_t blocks = 0;
        size_t nested = 0;
        size_t items = 0;
        size_t cells = 0;
        size_t alignments = 0;
    };

    static std::shared_ptr<MarkdownDocument> make() { return std::make_shared<MarkdownDocument>(Passkey()); }

    // Room for `size` code units that never moves.
    char16_t* allocate(qsizetype size);
    QStringView store(QStringView text);
    // Shows what `store` holds now, without copying it; valid while it stays unchanged.
    void show(const Store& store);
    // Takes a copy of `store` in one allocation.
    void pack(const Store& store);
    // Gives every block of `store` from the given ones on a process-wide unique identity.
    static void assignIdentities(Store& store, size_t fromTop, size_t fromNested);

    QString m_source;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    char16_t* m_free = nullptr;
    qsizetype m_freeSize = 0;
    qsizetype m_allocated = 0;

    std::span<const MarkdownBlock::Record> m_blocks;
    std::span<const MarkdownBlock::Record> m_nested;
    std::span<const MarkdownListItem> m_items;
    std::span<const QStringView> m_cells;
    std::span<const MarkdownAlignment> m_alignments;
    std::unique_ptr<std::byte[]> m_packed;
    qsizetype m_packedSize = 0;
    Resume m_resume;
};

// The shared, immutable result of parsing a text.
using MarkdownBlocks = std::shared_ptr<const MarkdownDocument>;

} // namespace tevra
