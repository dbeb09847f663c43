// The language table, the locale mapping, the speaking-language settings and the script
// detection and guessing behind Automatic mode.
#include "VoiceLanguages.h"
#include "SpeechText.h"
#include "VoiceLanguageSettings.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;
using Script = SpeechText::Script;

namespace {

// Compares table lookups, locale mapping, script detection, word counts and language guesses with
// fixed cases, and checks how the settings object combines them. The guesses matter in Automatic
// mode: a transcript is turned into a language, stored as the heard language, and offered again
// for short takes. The settings tests share one preferences file per test, so building a second
// settings object shows what a restart would read back. The plain table tests keep no state
// between cases.
TEST(VoiceLanguagesTest, TheTable) {
    const QList<VoiceLanguage>& all = VoiceLanguages::all();
    ASSERT_EQ(all.size(), 76);
    QSet<QString> codes;
    for (const VoiceLanguage& l : all)
        codes.insert(l.code);
    // A set drops repeats, so 76 entries here prove that no code occurs twice in the list.
    EXPECT_EQ(codes.size(), 76);
    // Sorted by English name, as the settings page lists them.
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].english, all[i].english) << all[i].english.toStdString();
    // The fields are code, English name and the language's own name. The whole row is compared, so
    // a wrong spelling in either name fails too.
    const VoiceLanguage rows[] = {
        {"af", "Afrikaans", "Afrikaans"}, {"zh-HK", "Cantonese", "粵語"},
        {"de", "German", "Deutsch"},      {"es-419", "Spanish (Latin America)", "Español (Latinoamérica)"},
        {"uz", "Uzbek", "Oʻzbekcha"},     {"cy", "Welsh", "Cymraeg"},
    };
    for (const VoiceLanguage& row : rows)
        EXPECT_EQ(VoiceLanguages::language(row.code), row);
    EXPECT_EQ(all.first().code, "af");
    EXPECT_EQ(all.last().code, "cy");
    // A fixed position in the middle catches an entry that was added or removed while the first
    // and last stayed put.
    EXPECT_EQ(all[17].code, "en");
    // Lookup is exact: "EN" and "pt-br" fail on case alone, and "en-US" does not fall back to
    // "en". Callers that want such leniency must normalise the code first.
    for (const char* missing : {"EN", "en-US", "", "yue", "pt-br"})
        EXPECT_FALSE(VoiceLanguages::language(missing)) << missing;
}

TEST(VoiceLanguagesTest, BaseAndLocale) {
    struct BaseCase {
        const char* code;
        const char* base;
    };
    // The base is the first non-empty part between hyphens, in lower case: "-de-" gives "de" and
    // "EN" gives "en". With no such part the input comes back as it was, so "---" stays "---".
    for (const BaseCase& c : {BaseCase{"pt-BR", "pt"}, BaseCase{"es-419", "es"}, BaseCase{"EN", "en"},
                              BaseCase{"-de-", "de"}, BaseCase{"", ""}, BaseCase{"---", "---"}})
        EXPECT_EQ(VoiceLanguages::base(c.code), c.base) << c.code;

    struct LocaleCase {
        std::optional<QString> language;
        std::optional<QString> region;
        std::optional<QString> code;
    };
    // Each row is language, region, expected code. Aliases map to the table's code ("nb" and "nn"
    // to "no", "iw" to "he"), and case is ignored in both parts, as "DE" and "mo" show. The region
    // matters for Chinese, where HK and TW pick their own entries and SG falls back to "zh", but
    // "pt" with "BR" stays "pt". "yue" yields nothing even though Cantonese is in the table as
    // "zh-HK", and a region alone is never enough.
    const LocaleCase cases[] = {
        {"nb", std::nullopt, "no"},
        {"nn", "NO", "no"},
        {"fil", "PH", "tl"},
        {"iw", std::nullopt, "he"},
        {"in", "ID", "id"},
        {"zh", "mo", "zh-TW"},
        {"zh", "TW", "zh-TW"},
        {"zh", "HK", "zh-HK"},
        {"zh", "SG", "zh"},
        {"zh", std::nullopt, "zh"},
        {"pt", "BR", "pt"},
        {"de", "CH", "de"},
        {"DE", std::nullopt, "de"},
        {"yue", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, "US", std::nullopt},
    };
    for (const LocaleCase& c : cases)
        EXPECT_EQ(VoiceLanguages::ofLocale(c.language, c.region), c.code)
            << c.language.value_or("-").toStdString();
}

class VoiceLanguageSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat);
    }
    // Each call builds a new object over the same prefs, so values written by an earlier one are
    // read back as after a restart. The locale reader gives no region and counts its calls in
    // localeReads.
    std::unique_ptr<VoiceLanguageSettings> make(std::optional<QString> localeLanguage = QString("en")) {
        return std::make_unique<VoiceLanguageSettings>(prefs.get(), [this, localeLanguage] {
            ++localeReads;
            return std::pair<std::optional<QString>, std::optional<QString>>{localeLanguage, std::nullopt};
        });
    }
    // Declared before prefs so that it is destroyed after it: QSettings writes pending changes in
    // its destructor and needs the folder to be there still.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    int localeReads = 0;
};

TEST_F(VoiceLanguageSettingsTest, NothingStoredMeansEnglishAndNothingWritten) {
    auto s = make();
    EXPECT_EQ(s->choice(), "en");
    EXPECT_EQ(s->sttLanguage(), "en");
    EXPECT_EQ(s->spokenLanguage(), "en");
    // A fixed choice already tells the host the language, so there is no extra language for short
    // takes.
    EXPECT_EQ(s->shortTakeLanguage(), std::nullopt);
    EXPECT_TRUE(prefs->allKeys().isEmpty());
    int changes = 0;
    QObject::connect(s.get(), &VoiceLanguageSettings::choiceChanged, [&] { ++changes; });
    // Choosing the value already in force writes no key and sends no signal. The count of 1 after
    // "de" covers both calls.
    s->setChoice("en");
    EXPECT_TRUE(prefs->allKeys().isEmpty());
    s->setChoice("de");
    EXPECT_EQ(prefs->value("tevra.voice.language").toString(), "de");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(make()->choice(), "de");
}

TEST_F(VoiceLanguageSettingsTest, StoredValuesAreChecked) {
    struct Case {
        QVariant stored;
        const char* choice;
    };
    // "EN" is accepted as "en", while an unknown code, a number and an empty string all fall back
    // to English.
    for (const Case& c : {Case{"auto", "auto"}, Case{"zh-TW", "zh-TW"}, Case{"EN", "en"},
                          Case{"klingon", "en"}, Case{42, "en"}, Case{"", "en"}}) {
        prefs->setValue("tevra.voice.language", c.stored);
        EXPECT_EQ(make()->choice(), c.choice) << c.stored.toString().toStdString();
        // Reading must not repair the stored value. A code this table does not know stays in the
        // file untouched.
        EXPECT_EQ(prefs->value("tevra.voice.language"), c.stored);
    }
    prefs->setValue("tevra.voice.heardLanguage", "uk");
    EXPECT_EQ(make()->heard(), "uk");
    // An unknown heard language counts as none heard. It does not become English, as an unknown
    // choice does.
    prefs->setValue("tevra.voice.heardLanguage", "xx");
    EXPECT_EQ(make()->heard(), std::nullopt);
}

TEST_F(VoiceLanguageSettingsTest, AutomaticFallsBackToTheLocale) {
    prefs->setValue("tevra.voice.language", "auto");
    auto de = make(QString("de"));
    // In Automatic mode the host is told "multi", and the locale serves only as the guess for the
    // spoken language.
    EXPECT_EQ(de->sttLanguage(), "multi");
    EXPECT_EQ(de->spokenLanguage(), "de");
    EXPECT_EQ(de->shortTakeLanguage(), "de");
    EXPECT_GT(localeReads, 0);
    // English yields no short-take language, and neither does a locale that maps to nothing, such
    // as "yue" on the next line.
    EXPECT_EQ(make(QString("en"))->shortTakeLanguage(), std::nullopt);
    EXPECT_EQ(make(QString("yue"))->shortTakeLanguage(), std::nullopt);
    // With no locale at all the spoken language still has an answer, English.
    EXPECT_EQ(make(std::nullopt)->spokenLanguage(), "en");
}

TEST_F(VoiceLanguageSettingsTest, HeardSpeech) {
    auto fixed = make();
    fixed->setChoice("fr");
    // Under a fixed choice, speech is not used for learning, even when the reported language
    // matches the choice.
    EXPECT_EQ(fixed->noteHeardSpeech("bonjour à tous les amis", "fr"), std::nullopt);
    EXPECT_EQ(fixed->heard(), std::nullopt);
    EXPECT_EQ(fixed->shortTakeLanguage(), std::nullopt);

    auto s = make();
    s->setChoice("auto");
    // Two words are too few to learn from, although the letters are plainly Ukrainian.
    EXPECT_EQ(s->noteHeardSpeech("Привіт друзі", std::nullopt), std::nullopt);
    EXPECT_EQ(s->heard(), std::nullopt);
    // Ukrainian, then Russian.
    EXPECT_EQ(s->noteHeardSpeech("Привіт, як справи сьогодні, їжак", std::nullopt), "uk");
    EXPECT_EQ(prefs->value("tevra.voice.heardLanguage").toString(), "uk");
    // This is Ukrainian again. The return value reports a change of the heard language, so a
    // repeat returns nothing.
    EXPECT_EQ(s->noteHeardSpeech("Як справи сьогодні, друзі мої", std::nullopt), std::nullopt);
    // The reported "ru" replaces the stored "uk", and from here the heard language wins over the
    // "en" that the locale supplies.
    EXPECT_EQ(s->noteHeardSpeech("Это был очень хороший день", "ru"), "ru");
    EXPECT_EQ(s->heard(), "ru");
    EXPECT_EQ(s->spokenLanguage(), "ru");
    EXPECT_EQ(s->shortTakeLanguage(), "ru");
    EXPECT_EQ(prefs->value("tevra.voice.heardLanguage").toString(), "ru");
    // A reported code with a region the table lacks maps through its base.
    EXPECT_EQ(s->noteHeardSpeech("see you there tomorrow", "en-US"), "en");
    // Having heard English removes the short-take language again, just as an English locale gives
    // none.
    EXPECT_EQ(s->shortTakeLanguage(), std::nullopt);
    // A guess that maps to nothing changes nothing.
    EXPECT_EQ(s->noteHeardSpeech("one two three", "xx-YY"), std::nullopt);
    EXPECT_EQ(s->heard(), "en");
    // The heard language survives a spell of a fixed choice.
    s->setChoice("de");
    s->setChoice("auto");
    EXPECT_EQ(s->heard(), "en");
}

TEST(SpeechTextTest, Scripts) {
    struct Case {
        char32_t scalar;
        std::optional<Script> script;
    };
    // The rows sit mostly on range edges. 0xD7 and 0xF7 are the multiplication and division signs,
    // which lie among Latin letters but are not letters. 0x24F is the last Latin value before
    // 0x250 falls outside. Digits, spaces and the Arabic comma 0x60C have no script, and neither
    // do letters of scripts the enum does not report, such as 0xB05. 0xFEFF counts as Arabic
    // because of the block it lies in.
    const Case cases[] = {
        {0x41, Script::latin},      {0xF6, Script::latin},      {0x1EA1, Script::latin},
        {0xD7, std::nullopt},       {0xF7, std::nullopt},       {0x37, std::nullopt},
        {0x20, std::nullopt},       {0x627, Script::arabic},    {0x60C, std::nullopt},
        {0xB05, std::nullopt},      {0x3042, Script::kana},     {0x4E00, Script::han},
        {0xF900, Script::han},      {0xAC00, Script::hangul},   {0x1100, Script::hangul},
        {0x10D0, Script::georgian}, {0x0531, Script::armenian}, {0x0588, std::nullopt},
        {0x05D0, Script::hebrew},   {0x0E01, Script::thai},     {0x0E81, std::nullopt},
        {0x1F600, std::nullopt},    {0x0400, Script::cyrillic}, {0x052F, Script::cyrillic},
        {0x1F00, Script::greek},    {0xFEFF, Script::arabic},   {0xFF00, std::nullopt},
        {0x24F, Script::latin},     {0x250, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechText::script(c.scalar), c.script) << std::hex << uint32_t(c.scalar);
}

TEST(SpeechTextTest, WordCount) {
    struct Case {
        QString text;
        int words;
    };
    const Case cases[] = {
        {"", 0},
        {"Well, I'm here! Really.", 4},
        {"one—two", 2},
        {"it’s", 2},
        {"汉字汉字", 2},
        {"汉字汉", 2},
        {"汉", 1},
        {"hello world 汉字", 3},
        {"汉字1234", 5},
        {"  \n\t ", 0},
        {"a\u00A0b\u3000c", 3},
        {"🙂 🙂", 0},
        {"naïve café", 2},
        {QString(QChar(0xD800)) + "x", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechText::wordCount(c.text), c.words) << c.text.toStdString();
}

TEST(SpeechTextTest, DominantScript) {
    struct Case {
        QString text;
        std::optional<Script> script;
    };
    // Latin letters lose to another script well before they are outnumbered: one Cyrillic letter
    // in ten leaves the text Latin, but two Greek letters in ten make it Greek. Kana marks
    // Japanese in the same way, since Japanese text is full of Han: 5 kana in 100 still read as
    // Han, 10 in 100 as kana.
    const Case cases[] = {
        {"hello", Script::latin},
        {"123 !?", std::nullopt},
        {"", std::nullopt},
        {"abcdefghiж", Script::latin},
        {"abcdefghαβ", Script::greek},
        {QString(95, QChar(0x4E00)) + QString(5, QChar(0x3042)), Script::han},
        {QString(90, QChar(0x4E00)) + QString(10, QChar(0x3042)), Script::kana},
        {"ж", Script::cyrillic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechText::dominantScript(c.text), c.script) << c.text.toStdString();
}

TEST(SpeechTextTest, LexicalTests) {
    EXPECT_TRUE(SpeechText::readsEnglish("IT'S The end"));
    // One common English word is not enough, because such words turn up in other languages too.
    // Two are, and "the the" shows that a repeat counts.
    EXPECT_FALSE(SpeechText::readsEnglish("the"));
    EXPECT_TRUE(SpeechText::readsEnglish("café and the"));
    EXPECT_TRUE(SpeechText::readsEnglish("the the"));
    EXPECT_FALSE(SpeechText::readsEnglish("there's"));
    // More than a third of the words must carry a Ukrainian-only letter.
    EXPECT_FALSE(SpeechText::readsUkrainian("він був вдома"));
    // "він" and "і" make 2 of 5 words, or 40 percent. The line before has 1 of 3, exactly a third,
    // which is not more than a third.
    EXPECT_TRUE(SpeechText::readsUkrainian("він був там і ми"));
    // Two of three words qualify here, but "ы" is not a Ukrainian letter and settles it against
    // Ukrainian.
    EXPECT_FALSE(SpeechText::readsUkrainian("він і ы"));
    EXPECT_FALSE(SpeechText::readsUkrainian("hello"));
    // The text also contains "і", which Ukrainian shares, so "ў" has to decide for Belarusian.
    EXPECT_EQ(SpeechText::cyrillicLanguage("ўзяў і пішоў"), "be");
    // A capital "Ў" on its own is not taken as Belarusian. The answer is "ru", the same as for
    // text with no telling letter.
    EXPECT_EQ(SpeechText::cyrillicLanguage("\u040E"), "ru");
    EXPECT_EQ(SpeechText::cyrillicLanguage("Қазақ"), "kk");
    EXPECT_EQ(SpeechText::cyrillicLanguage("Монгол үг"), "mn");
    EXPECT_EQ(SpeechText::cyrillicLanguage("ќе"), "mk");
    EXPECT_EQ(SpeechText::cyrillicLanguage("њега"), "sr");
    EXPECT_EQ(SpeechText::cyrillicLanguage("привет"), "ru");
}

TEST(SpeechTextTest, Guesses) {
    using Hints = QList<std::optional<QString>>;
    struct Case {
        QString text;
        Hints hints;
        QString language;
    };
    // Holds two common English words, "the" and "and", so it reads as English in spite of the
    // German hint. The case below drops "and" and stays German.
    const QString german = "Ich habe heute the Auto and gesehen";
    // The script comes first and a hint counts only if it fits: "de" is ignored for Cyrillic text,
    // and kana turns a "zh" hint into "ja". Han alone fits Japanese, so a "ja" hint holds there,
    // and "sr" holds for both Cyrillic and Latin. Letters can still overrule a fitting hint, as
    // when Ukrainian text comes with "ru". Empty hints are skipped, and text with no letters takes
    // the first hint or else English.
    const Case cases[] = {
        {"Good morning", {}, "en"},
        {"안녕하세요", {}, "ko"},
        {"این پ است", {}, "fa"},
        {"یہ ے ہے", {}, "ur"},
        {"پ ے", {}, "ur"},
        {"ټ پ", {}, "ps"},
        {"مرحبا بكم", {}, "ar"},
        {"Γεια σου", {}, "el"},
        {"こんにちは", {}, "ja"},
        {"你好世界", {}, "zh"},
        {"...", {}, "en"},
        {"...", {QString("de")}, "de"},
        {german, {QString("de")}, "en"},
        {"Ich habe heute the Auto gesehen", {QString("de")}, "de"},
        {"Bom dia a todos", {QString("pt-BR")}, "pt-BR"},
        {"він пішов, і вона", {QString("ru")}, "uk"},
        {"Ты был там", {QString("ru")}, "ru"},
        {"Guten Tag", {std::nullopt, QString("de")}, "de"},
        {"Привет друзья", {QString("de")}, "ru"},
        {"Здраво, ђаче", {QString("sr")}, "sr"},
        {"Zdravo svima", {QString("sr")}, "sr"},
        {"Привет", {QString("bg")}, "bg"},
        {"こんにちは", {QString("zh")}, "ja"},
        {"你好", {QString("ja")}, "ja"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechText::guessLanguage(c.text, c.hints), c.language) << c.text.toStdString();
}

TEST(SpeechTextTest, LongInputStaysLinear) {
    // A megabyte of the worst repeats for each pass; finishing at all is the check.
    const QString latin = QString("the and ").repeated(128 * 1024);
    // Half the words carry a Ukrainian letter, but each "ы" speaks against it, so the expected
    // answer is "ru" after a pass over the whole text.
    const QString cyrillic = QString("ї ы ").repeated(256 * 1024);
    const QString han = QString(QChar(0x4E00)).repeated(1024 * 1024);
    // "the and " is 8 characters and 2 words, so 128 × 1024 repeats give about a million
    // characters and 256 × 1024 words.
    EXPECT_EQ(SpeechText::wordCount(latin), 256 * 1024);
    EXPECT_EQ(SpeechText::guessLanguage(latin, {QString("de")}), "en");
    EXPECT_EQ(SpeechText::guessLanguage(cyrillic, {QString("ru")}), "ru");
    // Two Han characters make one word, so the count is half the length.
    EXPECT_EQ(SpeechText::wordCount(han), 512 * 1024);
    EXPECT_EQ(SpeechText::dominantScript(han), Script::han);
}

} // namespace
