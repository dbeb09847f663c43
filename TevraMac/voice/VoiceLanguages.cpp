/*
 * Holds the fixed table of speaking languages and maps codes onto it. Lookups go through a hash of
 * row positions built from the table on first use, so table and hash must stay unchanged
 * afterwards. Locale codes are first normalised and, for Chinese, resolved by region; other
 * languages must then match a row.
 */
#include "VoiceLanguages.h"

#include <QHash>

namespace tevra {

using namespace Qt::StringLiterals;

const QList<VoiceLanguage>& VoiceLanguages::all() {
    // Built once and kept for the life of the program, so the returned reference stays valid.
    // Codes must be unique, since the lookup hash keeps one row per code, and a new row belongs at
    // its English name to keep the list sorted.
    static const QList<VoiceLanguage> table = {
        {u"af"_s, u"Afrikaans"_s, u"Afrikaans"_s},
        {u"ar"_s, u"Arabic"_s, u"العربية"_s},
        {u"hy"_s, u"Armenian"_s, u"Հայերեն"_s},
        {u"as"_s, u"Assamese"_s, u"অসমীয়া"_s},
        {u"eu"_s, u"Basque"_s, u"Euskara"_s},
        {u"be"_s, u"Belarusian"_s, u"Беларуская"_s},
        {u"bn"_s, u"Bengali"_s, u"বাংলা"_s},
        {u"bs"_s, u"Bosnian"_s, u"Bosanski"_s},
        {u"bg"_s, u"Bulgarian"_s, u"Български"_s},
        {u"zh-HK"_s, u"Cantonese"_s, u"粵語"_s},
        {u"ca"_s, u"Catalan"_s, u"Català"_s},
        {u"zh"_s, u"Chinese (Simplified)"_s, u"简体中文"_s},
        {u"zh-TW"_s, u"Chinese (Traditional)"_s, u"繁體中文"_s},
        {u"hr"_s, u"Croatian"_s, u"Hrvatski"_s},
        {u"cs"_s, u"Czech"_s, u"Čeština"_s},
        {u"da"_s, u"Danish"_s, u"Dansk"_s},
        {u"nl"_s, u"Dutch"_s, u"Nederlands"_s},
        {u"en"_s, u"English"_s, u"English"_s},
        {u"et"_s, u"Estonian"_s, u"Eesti"_s},
        {u"fi"_s, u"Finnish"_s, u"Suomi"_s},
        {u"nl-BE"_s, u"Flemish"_s, u"Vlaams"_s},
        {u"fr"_s, u"French"_s, u"Français"_s},
        {u"fr-CA"_s, u"French (Canada)"_s, u"Français (Canada)"_s},
        {u"gl"_s, u"Galician"_s, u"Galego"_s},
        {u"ka"_s, u"Georgian"_s, u"ქართული"_s},
        {u"de"_s, u"German"_s, u"Deutsch"_s},
        {u"de-CH"_s, u"German (Switzerland)"_s, u"Deutsch (Schweiz)"_s},
        {u"el"_s, u"Greek"_s, u"Ελληνικά"_s},
        {u"gu"_s, u"Gujarati"_s, u"ગુજરાતી"_s},
        {u"he"_s, u"Hebrew"_s, u"עברית"_s},
        {u"hi"_s, u"Hindi"_s, u"हिन्दी"_s},
        {u"hu"_s, u"Hungarian"_s, u"Magyar"_s},
        {u"is"_s, u"Icelandic"_s, u"Íslenska"_s},
        {u"id"_s, u"Indonesian"_s, u"Bahasa Indonesia"_s},
        {u"it"_s, u"Italian"_s, u"Italiano"_s},
        {u"ja"_s, u"Japanese"_s, u"日本語"_s},
        {u"kn"_s, u"Kannada"_s, u"ಕನ್ನಡ"_s},
        {u"kk"_s, u"Kazakh"_s, u"Қазақша"_s},
        {u"ko"_s, u"Korean"_s, u"한국어"_s},
        {u"lv"_s, u"Latvian"_s, u"Latviešu"_s},
        {u"lt"_s, u"Lithuanian"_s, u"Lietuvių"_s},
        {u"lg"_s, u"Luganda"_s, u"Luganda"_s},
        {u"mk"_s, u"Macedonian"_s, u"Македонски"_s},
        {u"ms"_s, u"Malay"_s, u"Bahasa Melayu"_s},
        {u"ml"_s, u"Malayalam"_s, u"മലയാളം"_s},
        {u"mr"_s, u"Marathi"_s, u"मराठी"_s},
        {u"mn"_s, u"Mongolian"_s, u"Монгол"_s},
        {u"ne"_s, u"Nepali"_s, u"नेपाली"_s},
        {u"no"_s, u"Norwegian"_s, u"Norsk"_s},
        {u"ps"_s, u"Pashto"_s, u"پښتو"_s},
        {u"fa"_s, u"Persian"_s, u"فارسی"_s},
        {u"pl"_s, u"Polish"_s, u"Polski"_s},
        {u"pt"_s, u"Portuguese"_s, u"Português"_s},
        {u"pt-BR"_s, u"Portuguese (Brazil)"_s, u"Português (Brasil)"_s},
        {u"pt-PT"_s, u"Portuguese (Portugal)"_s, u"Português (Portugal)"_s},
        {u"pa"_s, u"Punjabi"_s, u"ਪੰਜਾਬੀ"_s},
        {u"ro"_s, u"Romanian"_s, u"Română"_s},
        {u"ru"_s, u"Russian"_s, u"Русский"_s},
        {u"sr"_s, u"Serbian"_s, u"Српски"_s},
        {u"si"_s, u"Sinhala"_s, u"සිංහල"_s},
        {u"sk"_s, u"Slovak"_s, u"Slovenčina"_s},
        {u"sl"_s, u"Slovenian"_s, u"Slovenščina"_s},
        {u"es"_s, u"Spanish"_s, u"Español"_s},
        {u"es-419"_s, u"Spanish (Latin America)"_s, u"Español (Latinoamérica)"_s},
        {u"sw"_s, u"Swahili"_s, u"Kiswahili"_s},
        {u"sv"_s, u"Swedish"_s, u"Svenska"_s},
        {u"tl"_s, u"Tagalog"_s, u"Tagalog"_s},
        {u"ta"_s, u"Tamil"_s, u"தமிழ்"_s},
        {u"te"_s, u"Telugu"_s, u"తెలుగు"_s},
        {u"th"_s, u"Thai"_s, u"ไทย"_s},
        {u"tr"_s, u"Turkish"_s, u"Türkçe"_s},
        {u"uk"_s, u"Ukrainian"_s, u"Українська"_s},
        {u"ur"_s, u"Urdu"_s, u"اردو"_s},
        {u"uz"_s, u"Uzbek"_s, u"Oʻzbekcha"_s},
        {u"vi"_s, u"Vietnamese"_s, u"Tiếng Việt"_s},
        {u"cy"_s, u"Welsh"_s, u"Cymraeg"_s},
    };
    return table;
}

// Finds the row through its position and returns a copy. The match is exact: "pt-BR" is found,
// while "pt-br" gives nothing.
std::optional<VoiceLanguage> VoiceLanguages::language(const QString& code) {
    // The hash stores positions instead of rows; they hold because the table is constant.
    // Initialising a local static runs this once, even if several threads arrive together.
    static const QHash<QString, qsizetype> byCode = [] {
        QHash<QString, qsizetype> map;
        const QList<VoiceLanguage>& rows = all();
        for (qsizetype i = 0; i < rows.size(); ++i)
            map.insert(rows[i].code, i);
        return map;
    }();
    const auto it = byCode.constFind(code);
    if (it == byCode.cend())
        return std::nullopt;
    return all().at(*it);
}

QString VoiceLanguages::base(const QString& code) {
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    // Empty pieces are skipped, so "-pt" also gives "pt". A code with no pieces at all, such as an
    // empty one or a lone hyphen, comes back itself instead of reading the first item of an empty
    // list.
    return (pieces.isEmpty() ? code : pieces.first()).toLower();
}

std::optional<QString> VoiceLanguages::ofLocale(const std::optional<QString>& languageCode,
                                                const std::optional<QString>& regionCode) {
    if (!languageCode)
        return std::nullopt;
    QString code = languageCode->toLower();
    if (code.isEmpty())
        return std::nullopt;
    // Locale codes that the table lists under another code: "nb" and "nn" both become "no". Keys
    // are lower case, which is why the code is lowered before the lookup.
    static const QHash<QString, QString> aliases = {
        {u"nb"_s, u"no"_s}, {u"nn"_s, u"no"_s}, {u"fil"_s, u"tl"_s}, {u"iw"_s, u"he"_s}, {u"in"_s, u"id"_s}};
    // The second argument is the default, so a code without an alias passes through unchanged.
    code = aliases.value(code, code);
    // The region picks the table row: TW and MO give "zh-TW", HK gives "zh-HK", and any other or
    // absent region gives plain "zh".
    if (code == u"zh") {
        const QString region = regionCode.value_or(QString()).toUpper();
        if (region == u"TW" || region == u"MO")
            return u"zh-TW"_s;
        if (region == u"HK")
            return u"zh-HK"_s;
        return u"zh"_s;
    }
    // The region is not consulted here, so "pt" with "BR" gives "pt" and not "pt-BR". A language
    // missing from the table gives nothing, which leaves the fallback to the caller.
    if (language(code))
        return code;
    return std::nullopt;
}

} // namespace tevra
