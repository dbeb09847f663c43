#pragma once

#include <QtGlobal>

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevra::charscan {

// The first index at or after `from` whose code unit is one of `Set` (ASCII), or `n`.
// Eight code units at a time where SSE2 exists: long runs of plain text are the common case.
template <char16_t... Set> inline qsizetype findAny(const char16_t* p, qsizetype from, qsizetype n) {
    qsizetype i = from;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi16(chunk, _mm_set1_epi16(short(Set))))), ...);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (((c == Set) || ...))
            return i;
    }
    return n;
}

} // namespace tevra::charscan
