#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QSettings;

namespace tevra {

// The speaking language for transcription: a fixed language, or Automatic ("auto"), in
// which the language last heard is remembered and sent along for short takes. Both values
// live in the preferences under "tevra.voice.language" and "tevra.voice.heardLanguage".
// Main thread only.
class VoiceLanguageSettings : public QObject {
    Q_OBJECT

public:
    // The system's language and region codes.
    using Locale = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;

    // Without a locale function the current system locale is read each time it is needed.
    explicit VoiceLanguageSettings(QSettings* defaults, Locale locale = {}, QObject* parent = nullptr);

    const QString& choice() const { return choice_; }
    // Stores a different value; the same value stores nothing.
    void setChoice(const QString& choice);
    const std::optional<QString>& heard() const { return heard_; }

    // The "language" option of a transcription: "multi" for Automatic.
    QString sttLanguage() const;
    // The language in effect.
    QString spokenLanguage() const;
    // The "shortTakeLanguage" option: only in Automatic mode, never English.
    std::optional<QString> shortTakeLanguage() const;
    // Told of every transcript with words; returns the newly heard code, if it changed.
    std::optional<QString> noteHeardSpeech(const QString& transcript, const std::optional<QString>& reported);

signals:
    void choiceChanged(const QString& choice);

private:
    QSettings* defaults_;
    Locale locale_;
    QString choice_;
    std::optional<QString> heard_;
};

} // namespace tevra
