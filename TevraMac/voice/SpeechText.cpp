/*
 * Judges a text by its characters: how many words it has, which script leads, and which language
 * to speak it in. Characters are mapped to scripts through one sorted table, which both the word
 * count and the search for the leading script use. The language guess starts from that script,
 * takes the first hint written in it, and turns to marker letters and common words where one
 * script serves several languages.
 */
#include "SpeechText.h"

#include "VoiceLanguages.h"

#include <QHash>
#include <QSet>

#include <array>
#include <limits>

namespace tevra {

using namespace Qt::StringLiterals;
using Script = SpeechText::Script;

namespace {

struct Range {
    char32_t first;
    char32_t last;
    Script script;
};

// Sorted by first code point; no two ranges overlap.
constexpr std::array kRanges = {
    Range{0x0041, 0x005A, Script::latin},     Range{0x0061, 0x007A, Script::latin},
    Range{0x00C0, 0x00D6, Script::latin},     Range{0x00D8, 0x00F6, Script::latin},
    Range{0x00F8, 0x024F, Script::latin},     Range{0x0370, 0x03FF, Script::greek},
    Range{0x0400, 0x052F, Script::cyrillic},  Range{0x0531, 0x0587, Script::armenian},
    Range{0x05D0, 0x05EA, Script::hebrew},    Range{0x0620, 0x06FF, Script::arabic},
    Range{0x0750, 0x077F, Script::arabic},    Range{0x0900, 0x097F, Script::devanagari},
    Range{0x0980, 0x09FF, Script::bengali},   Range{0x0A00, 0x0A7F, Script::gurmukhi},
    Range{0x0A80, 0x0AFF, Script::gujarati},  Range{0x0B80, 0x0BFF, Script::tamil},
    Range{0x0C00, 0x0C7F, Script::telugu},    Range{0x0C80, 0x0CFF, Script::kannada},
    Range{0x0D00, 0x0D7F, Script::malayalam}, Range{0x0D80, 0x0DFF, Script::sinhala},
    Range{0x0E00, 0x0E7F, Script::thai},      Range{0x10A0, 0x10FF, Script::georgian},
    Range{0x1100, 0x11FF, Script::hangul},    Range{0x1E00, 0x1EFF, Script::latin},
    Range{0x1F00, 0x1FFF, Script::greek},     Range{0x3040, 0x30FF, Script::kana},
    Range{0x3130, 0x318F, Script::hangul},    Range{0x3400, 0x4DBF, Script::han},
    Range{0x4E00, 0x9FFF, Script::han},       Range{0xAC00, 0xD7AF, Script::hangul},
    Range{0xF900, 0xFAFF, Script::han},       Range{0xFB50, 0xFDFF, Script::arabic},
    Range{0xFE70, 0xFEFF, Script::arabic},
};

// Walks a text scalar by scalar; an unpaired surrogate is one scalar of its own.
class Scalars {
public:
    // Keeps a reference, so the text must outlive the walker; a temporary would dangle.
    explicit Scalars(const QString& text) : text_(text) {}
    bool hasNext() const { return at_ < text_.size(); }
    char32_t next() {
        const QChar c = text_[at_++];
        if (c.isHighSurrogate() && at_ < text_.size() && text_[at_].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text_[at_++]);
        return c.unicode();
    }

private:
    const QString& text_;
    qsizetype at_ = 0;
};

// Scripts written without spaces between words, whose words are estimated from their characters.
// Hangul is absent because Korean puts spaces between words. No script at all gives false.
bool dense(std::optional<Script> s) {
    return s == Script::thai || s == Script::kana || s == Script::han;
}

// Spaces pass here too, so wordCount() tests for them separately. Marks are kept because a
// combining accent or vowel sign would otherwise split its word.
bool keptInWords(char32_t c) {
    if (c == U'\'' || QChar::isSpace(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool containsAny(const QString& text, const QString& letters) {
    for (const QChar c : letters) {
        if (text.contains(c))
            return true;
    }
    return false;
}

// Looked up with lowercased tokens of a to z and the straight apostrophe, so an entry with other
// characters would not be found.
const QSet<QString>& englishMarkers() {
    static const QSet<QString> markers = {u"the"_s,  u"and"_s,  u"you"_s, u"your"_s, u"that"_s, u"this"_s,
                                          u"with"_s, u"have"_s, u"are"_s, u"from"_s, u"it's"_s, u"i'm"_s,
                                          u"i'll"_s, u"will"_s, u"can"_s, u"for"_s,  u"not"_s,  u"there"_s};
    return markers;
}

// Keyed by base language code. guessLanguage() takes a language missing here as Latin, so one in
// another script needs an entry. Japanese lists both scripts because dominantScript() may name
// either for it.
const QHash<QString, QList<Script>>& scriptsOfLanguage() {
    static const QHash<QString, QList<Script>> table = [] {
        QHash<QString, QList<Script>> t;
        for (const char* code : {"ru", "uk", "be", "bg", "mk", "kk", "mn"})
            t.insert(QString::fromLatin1(code), {Script::cyrillic});
        t.insert(u"sr"_s, {Script::cyrillic, Script::latin});
        t.insert(u"el"_s, {Script::greek});
        t.insert(u"hy"_s, {Script::armenian});
        t.insert(u"he"_s, {Script::hebrew});
        for (const char* code : {"ar", "fa", "ur", "ps"})
            t.insert(QString::fromLatin1(code), {Script::arabic});
        for (const char* code : {"hi", "mr", "ne"})
            t.insert(QString::fromLatin1(code), {Script::devanagari});
        t.insert(u"bn"_s, {Script::bengali});
        t.insert(u"as"_s, {Script::bengali});
        t.insert(u"pa"_s, {Script::gurmukhi});
        t.insert(u"gu"_s, {Script::gujarati});
        t.insert(u"ta"_s, {Script::tamil});
        t.insert(u"te"_s, {Script::telugu});
        t.insert(u"kn"_s, {Script::kannada});
        t.insert(u"ml"_s, {Script::malayalam});
        t.insert(u"si"_s, {Script::sinhala});
        t.insert(u"th"_s, {Script::thai});
        t.insert(u"ka"_s, {Script::georgian});
        t.insert(u"ko"_s, {Script::hangul});
        t.insert(u"ja"_s, {Script::kana, Script::han});
        t.insert(u"zh"_s, {Script::han});
        return t;
    }();
    return table;
}

QString languageOfScript(Script s) {
    switch (s) {
    case Script::latin:
        return u"en"_s;
    case Script::greek:
        return u"el"_s;
    case Script::armenian:
        return u"hy"_s;
    case Script::hebrew:
        return u"he"_s;
    case Script::devanagari:
        return u"hi"_s;
    case Script::bengali:
        return u"bn"_s;
    case Script::gurmukhi:
        return u"pa"_s;
    case Script::gujarati:
        return u"gu"_s;
    case Script::tamil:
        return u"ta"_s;
    case Script::telugu:
        return u"te"_s;
    case Script::kannada:
        return u"kn"_s;
    case Script::malayalam:
        return u"ml"_s;
    case Script::sinhala:
        return u"si"_s;
    case Script::thai:
        return u"th"_s;
    case Script::georgian:
        return u"ka"_s;
    case Script::hangul:
        return u"ko"_s;
    case Script::kana:
        return u"ja"_s;
    case Script::han:
        return u"zh"_s;
    case Script::cyrillic:
    case Script::arabic:
        break;
    }
    return u"en"_s;
}

const QString kBelarusian = u"\u045E"_s;
const QString kKazakh = u"\u04D9\u0493\u049B\u04A3\u04B1\u04BB"_s;
const QString kMongolian = u"\u04E9\u04AF"_s;
const QString kMacedonian = u"\u045C\u0453\u0455"_s;
const QString kSerbian = u"\u045A\u0459\u045B\u0452\u045F\u0458"_s;
const QString kRussianOnly = u"\u044B\u044D\u0451\u044A"_s;
const QString kUkrainianOnly = u"\u0456\u0457\u0454\u0491"_s;
const QString kPashto = u"\u067C\u0689\u0693\u0696\u069A\u06AB\u06BC"_s;
const QString kUrdu = u"\u0679\u0688\u0691\u06BA\u06D2"_s;
const QString kPersian = u"\u067E\u0686\u0698\u06AF"_s;

// Expects lowercase. Takes the run from 0430 to 044F without the three letters Ukrainian does not
// use, plus the four it has outside that run.
bool ukrainianLetter(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x0430 && u <= 0x044F)
        return u != 0x044A && u != 0x044B && u != 0x044D;
    return u == 0x0491 || u == 0x0454 || u == 0x0456 || u == 0x0457;
}

} // namespace

// For U+0410 the search over the 33 ranges probes index 16, 8, 4 and then 6, the Cyrillic range.
// Digits, spaces, punctuation and scripts outside the table give nullopt.
std::optional<Script> SpeechText::script(char32_t scalar) {
    // A binary search over the sorted ranges.
    size_t lo = 0;
    size_t hi = kRanges.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (scalar < kRanges[mid].first)
            hi = mid;
        else if (scalar > kRanges[mid].last)
            lo = mid + 1;
        else
            return kRanges[mid].script;
    }
    return std::nullopt;
}

// Splits the text into pieces at spaces and punctuation. A piece without dense characters is one
// word; dense characters are summed over the whole text, and two of them count as one word,
// rounded up. Five Latin letters, a space and three han characters give 1 + (3 + 1) / 2 = 3.
int SpeechText::wordCount(const QString& text) {
    const QString lower = text.toLower();
    qint64 words = 0;
    qint64 denseCount = 0;
    // The current piece: its dense characters and other characters so far.
    qint64 pieceDense = 0;
    qint64 pieceOther = 0;
    bool inPiece = false;
    auto endPiece = [&] {
        // Separators in a row find no open piece, so they add no words.
        if (!inPiece)
            return;
        if (pieceDense == 0) {
            words += 1;
        } else {
            denseCount += pieceDense;
            words += pieceOther;
        }
        pieceDense = pieceOther = 0;
        inPiece = false;
    };
    Scalars it(lower);
    while (it.hasNext()) {
        const char32_t c = it.next();
        if (!keptInWords(c) || QChar::isSpace(c)) {
            endPiece();
            continue;
        }
        inPiece = true;
        if (dense(script(c)))
            ++pieceDense;
        else
            ++pieceOther;
    }
    endPiece();
    const qint64 total = words + (denseCount + 1) / 2;
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

// Latin is set aside and wins only where no other script reaches 15 percent of the counted
// letters: 16 Latin and 4 Cyrillic letters give Cyrillic (0.2), 18 and 2 give Latin (0.1). A text
// without letters of the table gives nullopt.
std::optional<Script> SpeechText::dominantScript(const QString& text) {
    std::array<qint64, kScriptCount> counts{};
    qint64 total = 0;
    Scalars it(text);
    while (it.hasNext()) {
        if (const auto s = script(it.next())) {
            ++counts[size_t(*s)];
            ++total;
        }
    }
    if (total == 0)
        return std::nullopt;
    // These are references into counts, so the writes below change the tally; the kana count is
    // saved before both are cleared.
    qint64& kana = counts[size_t(Script::kana)];
    qint64& han = counts[size_t(Script::han)];
    const qint64 cjk = kana + han;
    const qint64 kanaShare = kana;
    kana = han = 0;
    if (cjk > 0) {
        // Japanese mixes both scripts, so one kana in ten makes the whole sum kana: 2 kana and 18
        // han give 20 >= 20, while 1 and 19 give 10 < 20 and count as han.
        if (kanaShare * 10 >= cjk)
            kana = cjk;
        else
            han = cjk;
    }
    const qint64 latin = counts[size_t(Script::latin)];
    counts[size_t(Script::latin)] = 0;
    std::optional<Script> top;
    qint64 best = 0;
    for (int i = 0; i < kScriptCount; ++i) {
        // A strict comparison: on a tie the script earlier in the enum wins, and a count of zero
        // is not chosen.
        if (counts[size_t(i)] > best) {
            best = counts[size_t(i)];
            top = Script(i);
        }
    }
    if (!top)
        return latin > 0 ? std::optional(Script::latin) : std::nullopt;
    if (double(best) / double(total) >= 0.15)
        return top;
    return latin > 0 ? Script::latin : *top;
}

// Needs two marker words, and the same one twice will do. Any character but a to z and the
// apostrophe ends a token, so an accented letter splits its word.
bool SpeechText::readsEnglish(const QString& text) {
    const QString lower = text.toLower();
    const QSet<QString>& markers = englishMarkers();
    int found = 0;
    qsizetype start = -1;
    auto endToken = [&](qsizetype end) {
        if (start >= 0 && markers.contains(lower.mid(start, end - start)))
            ++found;
        start = -1;
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char16_t c = lower[i].unicode();
        const bool part = (c >= u'a' && c <= u'z') || c == u'\'';
        if (part) {
            if (start < 0)
                start = i;
        } else {
            endToken(i);
        }
    }
    endToken(lower.size());
    return found >= 2;
}

// One letter from the Russian set rules Ukrainian out. Otherwise more than a third of the words
// must hold a Ukrainian letter: with 2 such words, a text of 5 passes (5 < 6) and one of 6 does
// not.
bool SpeechText::readsUkrainian(const QString& text) {
    const QString lower = text.toLower();
    if (containsAny(lower, kRussianOnly))
        return false;
    qint64 words = 0;
    qint64 marked = 0;
    bool inWord = false;
    bool wordMarked = false;
    for (const QChar c : lower) {
        if (ukrainianLetter(c)) {
            if (!inWord) {
                inWord = true;
                wordMarked = false;
                ++words;
            }
            if (!wordMarked && kUkrainianOnly.contains(c)) {
                wordMarked = true;
                ++marked;
            }
        } else {
            inWord = false;
        }
    }
    if (words == 0)
        return false;
    return words < 3 * marked;
}

// The order matters: Belarusian and Kazakh also use U+0456, which readsUkrainian() counts; Kazakh
// shares U+04E9 and U+04AF with Mongolian, and Macedonian shares letters with the Serbian set.
// Text with none of these marks ends as Russian.
QString SpeechText::cyrillicLanguage(const QString& text) {
    if (containsAny(text, kBelarusian))
        return u"be"_s;
    if (containsAny(text, kKazakh))
        return u"kk"_s;
    if (containsAny(text, kMongolian))
        return u"mn"_s;
    if (containsAny(text, kMacedonian))
        return u"mk"_s;
    if (containsAny(text, kSerbian))
        return u"sr"_s;
    if (readsUkrainian(text))
        return u"uk"_s;
    return u"ru"_s;
}

// Hints are tried in the given order and absent ones are dropped. The first whose language is
// written in the leading script is returned as it was given, not cut to its base code, unless the
// text itself speaks for English or Ukrainian.
QString SpeechText::guessLanguage(const QString& text, const QList<std::optional<QString>>& hints) {
    QStringList given;
    for (const auto& h : hints) {
        if (h)
            given.append(*h);
    }
    const std::optional<Script> s = dominantScript(text);
    // Nothing to judge by, as in a text of digits: the first hint is taken unchecked.
    if (!s)
        return given.isEmpty() ? u"en"_s : given.first();
    for (const QString& h : given) {
        const QString base = VoiceLanguages::base(h);
        const auto it = scriptsOfLanguage().constFind(base);
        const QList<Script> scripts = it == scriptsOfLanguage().cend() ? QList<Script>{Script::latin} : *it;
        if (!scripts.contains(*s))
            continue;
        // With the hint de, the text "this is the plan" holds two markers and gives en.
        if (*s == Script::latin && base != u"en" && readsEnglish(text))
            return u"en"_s;
        if (h == u"ru")
            return readsUkrainian(text) ? u"uk"_s : u"ru"_s;
        return h;
    }
    switch (*s) {
    // Persian goes last because Urdu uses its letters too: an Urdu text would otherwise pass for
    // Persian.
    case Script::arabic:
        if (containsAny(text, kPashto))
            return u"ps"_s;
        if (containsAny(text, kUrdu))
            return u"ur"_s;
        if (containsAny(text, kPersian))
            return u"fa"_s;
        return u"ar"_s;
    case Script::cyrillic:
        return cyrillicLanguage(text);
    default:
        return languageOfScript(*s);
    }
}

} // namespace tevra
