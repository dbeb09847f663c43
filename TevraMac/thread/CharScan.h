#pragma once

#include <QtGlobal>

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevra::charscan {

// The first index at or after `from` whose code unit is one of `Set` (ASCII), or `n`.
// Sixteen code units at a time where SSE2 exists, packed to bytes first (units above 0xFF
// become 0x00 or 0xFF, neither of which is in a set): long runs of plain text are the
// common case.
template <char16_t... Set> inline qsizetype findAny(const char16_t* p, qsizetype from, qsizetype n) {
    static_assert(((Set > 0 && Set < 0x80) && ...));
    qsizetype i = from;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(Set))))), ...);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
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
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), wanted);
        const __m128i b =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)), wanted);
        const int mask = _mm_movemask_epi8(_mm_packs_epi16(a, b));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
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

// Whether "www." stands anywhere below `n`, or "://" from index 3 on (where a scheme can
// stand before it). Stretches of sixteen code units without a ":" or "." are passed over
// whole; only the others are looked at closely.
inline bool containsWebMarker(const char16_t* p, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
        // Each ":" or "." of the stretch, looked at with its neighbours.
        for (unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(
                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))));
             hits != 0; hits &= hits - 1) {
            const qsizetype k = i + qsizetype(__builtin_ctz(hits));
            if (k < 3)
                continue;
            if (p[k] == u'.' ? p[k - 1] == u'w' && p[k - 2] == u'w' && p[k - 3] == u'w'
                             : k + 2 < n && p[k + 1] == u'/' && p[k + 2] == u'/')
                return true;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'.' && i >= 3 && p[i - 1] == u'w' && p[i - 2] == u'w' && p[i - 3] == u'w')
            return true;
        if (p[i] == u':' && i >= 3 && i + 2 < n && p[i + 1] == u'/' && p[i + 2] == u'/')
            return true;
    }
    return false;
}

// Splits at "\n", calling `line(begin, end, ascii)` for each line in order: `ascii` says
// that the line holds only ASCII. Stops early, returning false, at a "\r".
template <typename Line> inline bool splitLines(const char16_t* p, qsizetype from, qsizetype n, Line&& line) {
    qsizetype start = from;
    bool ascii = true;
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi16(short(u'\n'));
    const __m128i carriage = _mm_set1_epi16(short(u'\r'));
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    // Sixteen code units at a time, one mask bit per unit.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        if (_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, carriage), _mm_cmpeq_epi16(b, carriage))) !=
            0)
            return false;
        unsigned breaks = unsigned(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, newline), _mm_cmpeq_epi16(b, newline))));
        unsigned wide = 0;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) != 0xFFFF)
            wide =
                unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                                           _mm_cmpeq_epi16(_mm_and_si128(b, high), zero)))) ^
                0xFFFFu;
        while (breaks != 0) {
            const unsigned bit = unsigned(__builtin_ctz(breaks));
            if (wide & ((1u << bit) - 1))
                ascii = false;
            const qsizetype end = i + qsizetype(bit);
            line(start, end, ascii);
            start = end + 1;
            ascii = true;
            wide &= ~((2u << bit) - 1);
            breaks &= breaks - 1;
        }
        if (wide != 0)
            ascii = false;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'\r')
            return false;
        if (c == u'\n') {
            line(start, i, ascii);
            start = i + 1;
            ascii = true;
        } else if (c >= 0x80) {
            ascii = false;
        }
    }
    line(start, n, ascii);
    return true;
}

} // namespace tevra::charscan
