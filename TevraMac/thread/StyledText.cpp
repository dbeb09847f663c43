/*
 * Builds, compares and frees the shared block behind a styled text: a counted header, the
 * characters, then the runs. The constructors and the builder's take() get raw storage from
 * allocate() and must construct every run in it before the text is destroyed. A text with neither
 * characters nor runs has no block at all.
 */
#include "StyledText.h"

#include "CharScan.h"

#include <algorithm>
#include <new>

namespace tevra {

// Plain operator new aligns for max_align_t at most, so a stricter Run could land misaligned in
// the block.
static_assert(alignof(StyledText::Run) <= alignof(std::max_align_t));

StyledText::StyledText(QStringView plain) {
    if (plain.isEmpty())
        return;
    d = allocate(plain.size(), 1);
    new (runsOf(d)) Run{0, plain.size(), Attributes()};
    charscan::copyUnits(plain.utf16(), plain.size(), charactersOf(d));
}

StyledText::StyledText(QStringView text, std::span<const Run> runs) {
    if (text.isEmpty() && runs.empty())
        return;
    d = allocate(text.size(), qsizetype(runs.size()));
    std::uninitialized_copy(runs.begin(), runs.end(), runsOf(d));
    std::copy_n(text.utf16(), text.size(), const_cast<char16_t*>(characters()));
}

StyledText::Data* StyledText::allocate(qsizetype size, qsizetype runCount) {
    static_assert(sizeof(Data) % alignof(char16_t) == 0);
    void* memory = ::operator new(runsOffset(size) + size_t(runCount) * sizeof(Run));
    Data* data = new (memory) Data{QAtomicInt(1), size, runCount};
    return data;
}

void StyledText::releaseData() {
    if (!d || d->ref.deref())
        return;
    // Only the last owner gets here. The runs must go before the header, whose size and runCount
    // locate them.
    std::destroy_n(runsOf(d), d->runCount);
    d->~Data();
    ::operator delete(d);
    d = nullptr;
}

qsizetype StyledText::footprint() const {
    if (!d)
        return 0;
    // Characters count one unit each; the header and the runs are measured in bytes, hence halved.
    return d->size + qsizetype((sizeof(Data) + size_t(d->runCount) * sizeof(Run)) / 2);
}

bool StyledText::operator==(const StyledText& other) const {
    if (d == other.d)
        return true;
    const auto a = runs();
    const auto b = other.runs();
    return text() == other.text() && std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void StyledText::Builder::append(QStringView text, const Attributes& attributes) {
    if (text.isEmpty())
        return;
    // Appending "ab" then "cd" with equal attributes gives one run of length 4; otherwise the
    // second run starts at 2, the text size before the insert below.
    if (!m_runs.empty() && m_runs.back().attributes == attributes)
        m_runs.back().length += text.size();
    else
        m_runs.push_back(Run{qsizetype(m_text.size()), text.size(), attributes});
    m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
}

StyledText StyledText::Builder::take() {
    StyledText result;
    if (!m_text.empty() || !m_runs.empty()) {
        result.d = allocate(qsizetype(m_text.size()), qsizetype(m_runs.size()));
        std::uninitialized_move(m_runs.begin(), m_runs.end(), runsOf(result.d));
        std::copy(m_text.begin(), m_text.end(), const_cast<char16_t*>(result.characters()));
    }
    clear();
    return result;
}

void StyledText::Builder::release() {
    // The swap drops the contents along with the capacity, so the text must be taken or cleared
    // first.
    if (m_text.capacity() > 65536)
        Characters().swap(m_text);
    if (m_runs.capacity() > 4096)
        std::vector<Run>().swap(m_runs);
}

} // namespace tevra
