#pragma once

#include <QString>

namespace tevra {

// One speaking language: its code ("de", "pt-BR"), and its name in English and in itself.
struct VoiceLanguage {
    QString code;
    QString english;
    QString native;

    friend bool operator==(const VoiceLanguage&, const VoiceLanguage&) = default;
};

} // namespace tevra
