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

// The first index at or after `from` whose code unit is `c`, or `n`.
inline qsizetype findChar(const char16_t* p, qsizetype from, qsizetype n, char16_t c) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const int mask = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), wanted));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == c)
            return i;
    }
    return n;
}

// Whether every code unit below `n` is ASCII. Lines are short: inlined, this costs less
// than the call into the library.
inline bool isAscii(const char16_t* p, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    __m128i all = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
        all = _mm_or_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(all, _mm_set1_epi16(short(0xFF80))),
                                          _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    char16_t rest = 0;
    for (; i < n; ++i)
        rest |= p[i];
    return rest < 0x80;
}

} // namespace tevra::charscan
