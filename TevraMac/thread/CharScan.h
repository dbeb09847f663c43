#pragma once

#include <QtGlobal>

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevra::charscan {

// Copies `n` code units; short runs (the usual piece of inline text between two markers)
// are copied in place as two overlapping blocks, without a call into the library.
inline char16_t* copyUnits(const char16_t* from, qsizetype n, char16_t* to) {
    const auto two = [&](qsizetype block) {
        __builtin_memcpy(to, from, size_t(block) * sizeof(char16_t));
        __builtin_memcpy(to + n - block, from + n - block, size_t(block) * sizeof(char16_t));
    };
    if (n > 16)
        __builtin_memcpy(to, from, size_t(n) * sizeof(char16_t));
    else if (n >= 8)
        two(8);
    else if (n >= 4)
        two(4);
    else if (n >= 2)
        two(2);
    else if (n == 1)
        *to = *from;
    return to + n;
}

#if defined(__SSE2__)
// Sixteen code units packed to bytes (units above 0xFF become 0x00 or 0xFF).
inline __m128i packed(const char16_t* p) {
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
}

// The last sixteen code units of [0, n) packed, `base` set to where they start; a text
// shorter than that comes padded with zeros, which no set holds. Short pieces of inline
// text are the common case: their tail is one block rather than a loop per unit.
inline __m128i lastPacked(const char16_t* p, qsizetype n, qsizetype& base) {
    if (n >= 16) {
        base = n - 16;
        return packed(p + base);
    }
    alignas(16) char16_t padded[16] = {};
    copyUnits(p, n, padded);
    base = 0;
    return packed(padded);
}
#endif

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
    if (i < n) {
        qsizetype base;
        const __m128i bytes = lastPacked(p, n, base);
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(Set))))), ...);
        // Units before `i` were looked at already.
        const unsigned mask = unsigned(_mm_movemask_epi8(hit)) & ~((1u << (i - base)) - 1);
        return mask != 0 ? base + __builtin_ctz(mask) : n;
    }
    return n;
#else
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (((c == Set) || ...))
            return i;
    }
    return n;
#endif
}

// The first index at or after `from` whose code unit is a markdown inline marker
// (\ ` * _ ~ [ ] < &), or `n`. The markers from "[" to "`" are one range of byte values
// (with "^" among them, which the caller passes over): one test covers five of them.
inline qsizetype findInlineMarker(const char16_t* p, qsizetype from, qsizetype n) {
    qsizetype i = from;
#if defined(__SSE2__)
    // '[' to '`' (brackets, backslash, caret, underscore, backtick) as one range, then the rest.
    const auto markers = [](__m128i bytes) {
        const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('['));
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8('`' - '[')), offset);
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('*')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('~')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
        return _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
        const __m128i hit = markers(bytes);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
    if (i < n) {
        qsizetype base;
        const __m128i bytes = lastPacked(p, n, base);
        const __m128i hit = markers(bytes);
        // Units before `i` were looked at already.
        const unsigned mask = unsigned(_mm_movemask_epi8(hit)) & ~((1u << (i - base)) - 1);
        return mask != 0 ? base + __builtin_ctz(mask) : n;
    }
    return n;
#else
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if ((c >= u'[' && c <= u'`') || c == u'*' || c == u'~' || c == u'<' || c == u'&')
            return i;
    }
    return n;
#endif
}

// The first index at or after `from` whose code unit is at most `limit` (ASCII) or is `c`,
// or `n`. It may stop earlier, at a unit from 0x8000 on: callers look at the unit they
// stop at, so such a stop costs a step, never a wrong answer.
inline qsizetype skipAbove(const char16_t* p, qsizetype from, qsizetype n, char16_t limit, char16_t c) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi16(short(limit + 1));
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi16(units, above), _mm_cmpeq_epi16(units, wanted)));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] <= limit || p[i] == c)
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
#if defined(__SSE2__)
    // Each "." after a "w" and each ":" before a "/" of a stretch, looked at with its
    // neighbours; prose is full of bare dots, which are passed over here without a branch.
    // At the stretch's edges the neighbour lies outside it, and the unit is looked at anyway.
    const auto marked = [&](__m128i bytes, qsizetype start) {
        const auto of = [&](char c) {
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
        };
        for (unsigned hits = (of('.') & (of('w') << 1 | 1u)) | (of(':') & (of('/') >> 1 | 0x8000u));
             hits != 0; hits &= hits - 1) {
            const qsizetype k = start + qsizetype(__builtin_ctz(hits));
            if (k < 3)
                continue;
            if (p[k] == u'.' ? p[k - 1] == u'w' && p[k - 2] == u'w' && p[k - 3] == u'w'
                             : k + 2 < n && p[k + 1] == u'/' && p[k + 2] == u'/')
                return true;
        }
        return false;
    };
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        if (marked(packed(p + i), i))
            return true;
    }
    if (i == n)
        return false;
    // The tail as one block; units looked at before are only looked at again.
    qsizetype base;
    const __m128i bytes = lastPacked(p, n, base);
    return marked(bytes, base);
#else
    qsizetype i = 0;
    for (; i < n; ++i) {
        if (p[i] == u'.' && i >= 3 && p[i - 1] == u'w' && p[i - 2] == u'w' && p[i - 3] == u'w')
            return true;
        if (p[i] == u':' && i >= 3 && i + 2 < n && p[i + 1] == u'/' && p[i + 2] == u'/')
            return true;
    }
    return false;
#endif
}

// Where the line starting at `from` ends: the first "\n" or "\r" at or after it, or `n`.
// `ascii` says whether the line holds only ASCII, `pipe` whether it holds a "|".
inline qsizetype lineEnd(const char16_t* p, qsizetype from, qsizetype n, bool& ascii, bool& pipe) {
    qsizetype i = from;
    char16_t wide = 0;
    bool bar = false;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi16(short(u'\n'));
    const __m128i carriage = _mm_set1_epi16(short(u'\r'));
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i vertical = _mm_set1_epi16(short(u'|'));
    __m128i seen = _mm_setzero_si128();
    __m128i bars = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int ends = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(chunk, newline), _mm_cmpeq_epi16(chunk, carriage)));
        if (ends != 0) {
            const int before = __builtin_ctz(unsigned(ends)); // two mask bits per code unit
            const int below = (1 << before) - 1;
            const int beyond =
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, high), _mm_setzero_si128())) ^ 0xFFFF;
            ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, high), _mm_setzero_si128())) ==
                        0xFFFF &&
                    (beyond & below) == 0;
            pipe = _mm_movemask_epi8(bars) != 0 ||
                   (_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, vertical)) & below) != 0;
            return i + before / 2;
        }
        seen = _mm_or_si128(seen, chunk);
        bars = _mm_or_si128(bars, _mm_cmpeq_epi16(chunk, vertical));
    }
    ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, high), _mm_setzero_si128())) == 0xFFFF;
    bar = _mm_movemask_epi8(bars) != 0;
#else
    ascii = true;
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'\n' || c == u'\r')
            break;
        wide |= c;
        bar = bar || c == u'|';
    }
    ascii = ascii && wide < 0x80;
    pipe = bar;
    return i;
}

} // namespace tevra::charscan
