#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// Looks at a transcript without any outside service: the writing system of a character,
// the number of words, and the most likely language. Every function is pure and linear
// in the text.
class SpeechText {
public:
    enum class Script {
        latin,
        cyrillic,
        greek,
        armenian,
        hebrew,
        arabic,
        devanagari,
        bengali,
        gurmukhi,
        gujarati,
        tamil,
        telugu,
        kannada,
        malayalam,
        sinhala,
        thai,
        georgian,
        hangul,
        kana,
        han,
    };
    static constexpr int kScriptCount = 20;

    static std::optional<Script> script(char32_t scalar);
    // Words split at white space and punctuation; characters of scripts written without
    // spaces (Thai, kana, Han) count two to a word.
    static int wordCount(const QString& text);
    static std::optional<Script> dominantScript(const QString& text);
    // The hints are language codes in order of preference; absent ones are skipped.
    static QString guessLanguage(const QString& text, const QList<std::optional<QString>>& hints);

    // The lexical tests behind the guess.
    static bool readsEnglish(const QString& text);
    static bool readsUkrainian(const QString& text);
    static QString cyrillicLanguage(const QString& text);
};

} // namespace tevra
