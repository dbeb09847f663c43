/*
 * Compares two block lists by size, then block by block, stopping at the first difference.
 */
#include "MarkdownBlockList.h"

namespace tevra {

bool MarkdownBlockList::operator==(const MarkdownBlockList& other) const {
    if (m_count != other.m_count)
        return false;
    for (qsizetype i = 0; i < m_count; ++i) {
        if (!((*this)[i] == other[i]))
            return false;
    }
    return true;
}

} // namespace tevra
