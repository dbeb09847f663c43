#pragma once

#include "VoiceLanguage.h"

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The speaking languages the transcription can be told, sorted by English name.
class VoiceLanguages {
public:
    static const QList<VoiceLanguage>& all();
    // The row with exactly that code (case-sensitive), or nothing.
    static std::optional<VoiceLanguage> language(const QString& code);
    // The lower-cased part before the first hyphen: "pt-BR" gives "pt".
    static QString base(const QString& code);
    // The table code for a system locale, or nothing; only Chinese takes its region.
    static std::optional<QString> ofLocale(const std::optional<QString>& languageCode,
                                           const std::optional<QString>& regionCode);
};

} // namespace tevra
