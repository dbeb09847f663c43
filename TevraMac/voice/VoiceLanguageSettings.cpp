/*
 * Keeps the speaking language and answers what a transcription should be told about it. A fixed
 * choice overrides everything else; in Automatic mode the answer comes from the last heard
 * language, then the system locale, then English. Transcripts feed back through noteHeardSpeech(),
 * which changes what the next short take is sent with.
 */
#include "VoiceLanguageSettings.h"

#include "SpeechText.h"
#include "VoiceLanguages.h"

#include <QLocale>
#include <QSettings>

namespace tevra {

using namespace Qt::StringLiterals;

namespace {

const QString kLanguageKey = u"tevra.voice.language"_s;
const QString kHeardKey = u"tevra.voice.heardLanguage"_s;
const QString kAuto = u"auto"_s;

// A missing key gives an invalid variant, so it counts as absent, just like a value of another
// type or absent preferences.
std::optional<QString> storedText(QSettings* defaults, const QString& key) {
    if (!defaults)
        return std::nullopt;
    const QVariant value = defaults->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::pair<std::optional<QString>, std::optional<QString>> systemLocale() {
    const QLocale locale = QLocale::system();
    // "de_CH" style names carry both codes.
    const QStringList parts = locale.name().split(u'_');
    std::optional<QString> language;
    std::optional<QString> region;
    if (!parts.value(0).isEmpty() && parts.value(0) != u"C")
        language = parts.value(0);
    if (!parts.value(1).isEmpty())
        region = parts.value(1);
    return {language, region};
}

} // namespace

VoiceLanguageSettings::VoiceLanguageSettings(QSettings* defaults, Locale locale, QObject* parent)
    : QObject(parent), defaults_(defaults), locale_(locale ? std::move(locale) : Locale(&systemLocale)) {
    const QString stored = storedText(defaults_, kLanguageKey).value_or(u"en"_s);
    // A stored code the table does not know falls back to English in memory; the preference itself
    // is left as it was.
    choice_ = (stored == kAuto || VoiceLanguages::language(stored)) ? stored : u"en"_s;
    if (const auto heard = storedText(defaults_, kHeardKey)) {
        if (const auto row = VoiceLanguages::language(*heard))
            heard_ = row->code;
    }
}

void VoiceLanguageSettings::setChoice(const QString& choice) {
    if (choice == choice_)
        return;
    choice_ = choice;
    if (defaults_)
        defaults_->setValue(kLanguageKey, choice_);
    // Emitted last, so a listener already finds the new value both here and in the preferences.
    emit choiceChanged(choice_);
}

QString VoiceLanguageSettings::sttLanguage() const {
    return choice_ == kAuto ? u"multi"_s : choice_;
}

QString VoiceLanguageSettings::spokenLanguage() const {
    if (choice_ != kAuto)
        return choice_;
    if (heard_)
        return *heard_;
    const auto [language, region] = locale_();
    if (const auto code = VoiceLanguages::ofLocale(language, region))
        return *code;
    return u"en"_s;
}

std::optional<QString> VoiceLanguageSettings::shortTakeLanguage() const {
    if (choice_ != kAuto)
        return std::nullopt;
    const QString spoken = spokenLanguage();
    if (VoiceLanguages::base(spoken) == u"en")
        return std::nullopt;
    return spoken;
}

std::optional<QString> VoiceLanguageSettings::noteHeardSpeech(const QString& transcript,
                                                              const std::optional<QString>& reported) {
    if (choice_ != kAuto)
        return std::nullopt;
    // One or two words say too little about the language to replace the remembered one.
    if (SpeechText::wordCount(transcript) < 3)
        return std::nullopt;
    // The reported language is preferred over the one in effect, which in Automatic mode may be
    // the language heard before.
    const QString guess = SpeechText::guessLanguage(transcript, {reported, spokenLanguage()});
    auto row = VoiceLanguages::language(guess);
    // A regional code without a row of its own falls back to its base: "de-AT" is not in the
    // table, so "de" is remembered.
    if (!row)
        row = VoiceLanguages::language(VoiceLanguages::base(guess));
    if (!row)
        return std::nullopt;
    if (heard_ == row->code)
        return std::nullopt;
    heard_ = row->code;
    if (defaults_)
        defaults_->setValue(kHeardKey, *heard_);
    return heard_;
}

} // namespace tevra
