/*
 * Turns the growing vectors of a parse into a finished document. Rewritten texts go through
 * allocate into chunks that stay put, so views into them survive while more are added. Once the
 * records are complete, assignIdentities numbers the new ones and pack copies the whole Store into
 * one allocation that the spans then show. The numbering has to come before pack, which copies the
 * records as they stand. Until then show can point the same spans straight at the Store.
 */
#include "MarkdownDocument.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace tevra {

namespace {

// Shared by all threads, so two documents parsed at once still get different identities.
std::atomic<quint64> nextIdentity{1};

// pack copies these with memcpy and frees them as plain bytes, with no constructor or destructor
// run.
static_assert(std::is_trivially_copyable_v<MarkdownBlock::Record> &&
              std::is_trivially_copyable_v<MarkdownListItem> && std::is_trivially_copyable_v<QStringView> &&
              std::is_trivially_copyable_v<MarkdownAlignment>);

// Rounds up to the next multiple of T's alignment: offset 13 with alignment 8 gives 20 / 8 * 8 =
// 16.
template <typename T> size_t aligned(size_t offset) {
    return (offset + alignof(T) - 1) / alignof(T) * alignof(T);
}

// Swapping with an empty vector frees the memory, which clear() would keep. It drops the contents
// as well, so a Store is cleared or finished with first.
template <typename T> void shrink(std::vector<T>& v, size_t limit) {
    if (v.capacity() > limit)
        std::vector<T>().swap(v);
}

} // namespace

void MarkdownDocument::Store::clear() {
    blocks.clear();
    nested.clear();
    items.clear();
    cells.clear();
    alignments.clear();
}

void MarkdownDocument::Store::release() {
    shrink(blocks, 16384);
    shrink(nested, 16384);
    shrink(items, 16384);
    shrink(cells, 65536);
    shrink(alignments, 65536);
}

char16_t* MarkdownDocument::allocate(qsizetype size) {
    // What is left of the current chunk is given up: with 48 units free, a request for 100 starts
    // a new chunk.
    if (size > m_freeSize) {
        // Rewritten texts are few and short: small chunks, one for an oversized text.
        const qsizetype chunk = std::max<qsizetype>(size, 2048);
        m_chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(chunk)));
        m_free = m_chunks.back().get();
        m_freeSize = chunk;
        m_allocated += chunk;
    }
    char16_t* out = m_free;
    m_free += size;
    m_freeSize -= size;
    return out;
}

QStringView MarkdownDocument::store(QStringView text) {
    // An empty text takes no storage; its view is anchored at the source.
    if (text.isEmpty())
        return QStringView(m_source.constData(), qsizetype(0));
    char16_t* out = allocate(text.size());
    std::copy_n(text.utf16(), text.size(), out);
    return QStringView(out, text.size());
}

void MarkdownDocument::show(const Store& store) {
    m_blocks = store.blocks;
    m_nested = store.nested;
    m_items = store.items;
    m_cells = store.cells;
    m_alignments = store.alignments;
}

void MarkdownDocument::pack(const Store& store) {
    // One block of memory: the records, then the items, the cells and the alignments.
    size_t size = 0;
    const size_t blocksAt = size;
    size += store.blocks.size() * sizeof(MarkdownBlock::Record);
    const size_t nestedAt = size;
    size += store.nested.size() * sizeof(MarkdownBlock::Record);
    const size_t itemsAt = size = aligned<MarkdownListItem>(size);
    size += store.items.size() * sizeof(MarkdownListItem);
    const size_t cellsAt = size = aligned<QStringView>(size);
    size += store.cells.size() * sizeof(QStringView);
    const size_t alignmentsAt = size;
    size += store.alignments.size() * sizeof(MarkdownAlignment);
    m_packed = size > 0 ? std::make_unique_for_overwrite<std::byte[]>(size) : nullptr;
    m_packedSize = qsizetype(size);
    const auto place = [this](size_t at, const auto& from, auto& view) {
        using T = typename std::decay_t<decltype(from)>::value_type;
        // An empty store has nothing to copy, and with all of them empty m_packed is null.
        if (from.empty()) {
            view = {};
            return;
        }
        std::memcpy(m_packed.get() + at, from.data(), from.size() * sizeof(T));
        view = std::span<const T>(reinterpret_cast<const T*>(m_packed.get() + at), from.size());
    };
    place(blocksAt, store.blocks, m_blocks);
    place(nestedAt, store.nested, m_nested);
    place(itemsAt, store.items, m_items);
    place(cellsAt, store.cells, m_cells);
    place(alignmentsAt, store.alignments, m_alignments);
}

void MarkdownDocument::assignIdentities(Store& store, size_t fromTop, size_t fromNested) {
    const size_t count = (store.blocks.size() - fromTop) + (store.nested.size() - fromNested);
    // One step reserves the whole range: 3 top-level and 2 nested blocks at counter 10 get 10 to
    // 14, and the next caller starts at 15. Relaxed order is enough, as only uniqueness counts.
    quint64 id = nextIdentity.fetch_add(count, std::memory_order_relaxed);
    for (size_t i = fromTop; i < store.blocks.size(); ++i)
        store.blocks[i].identity = id++;
    for (size_t i = fromNested; i < store.nested.size(); ++i)
        store.nested[i].identity = id++;
}

qsizetype MarkdownDocument::commonLeadingBlocks(const MarkdownDocument& other) const {
    const size_t n = std::min(m_blocks.size(), other.m_blocks.size());
    size_t i = 0;
    for (; i < n; ++i) {
        if (m_blocks[i].identity == other.m_blocks[i].identity)
            continue;
        if (!(MarkdownBlock(*this, m_blocks[i]) == MarkdownBlock(other, other.m_blocks[i])))
            break;
    }
    return qsizetype(i);
}

qsizetype MarkdownDocument::footprint() const {
    // m_packedSize is in bytes, two to a code unit. Chunks count in full, used or not.
    return m_source.size() + m_allocated + m_packedSize / 2 + 64;
}

} // namespace tevra
