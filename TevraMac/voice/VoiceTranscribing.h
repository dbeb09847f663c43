#pragma once

#include "RuntimeControlling.h"

#include <QJsonObject>
#include <QString>

namespace tevra {

// Who turns a finished take into words: in the application, the primary host's
// "tevra.desktop.account.transcribe" command.
class VoiceTranscribing {
public:
    virtual ~VoiceTranscribing() = default;
    // The WAV file and the request options; `done` gets the call's outcome, once, from any thread.
    virtual void transcribeRecording(const QString& path, const QJsonObject& options,
                                     CallCompletion done) = 0;
};

} // namespace tevra
