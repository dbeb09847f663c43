/*
 * Builds the outcome of a transcription from the host's JSON reply. parse() sends it to ok() or
 * failed(): success needs an object whose "ok" is the boolean true, so 1 or "true" counts as a
 * failure. Other fields of the wrong type fall back to defaults. parse() keeps the error code as
 * it came, so it has to pass loggableCode() before it is logged.
 */
#include "VoiceTranscription.h"

#include <QJsonObject>

namespace tevra {

using namespace Qt::StringLiterals;

VoiceTranscription VoiceTranscription::ok(QString text, std::optional<QString> language) {
    VoiceTranscription t;
    t.kind = Kind::ok;
    t.text = std::move(text);
    t.language = std::move(language);
    return t;
}

VoiceTranscription VoiceTranscription::failed(QString code, QString message) {
    VoiceTranscription t;
    t.kind = Kind::failed;
    t.code = std::move(code);
    t.message = std::move(message);
    return t;
}

VoiceTranscription VoiceTranscription::parse(const std::optional<QJsonValue>& reply) {
    if (!reply || !reply->isObject())
        return failed(u"unsupported"_s,
                      u"Tevra's services on this computer can't transcribe voice messages. Update Tevra."_s);
    const QJsonObject object = reply->toObject();
    const QJsonValue ok = object.value(u"ok"_s);
    if (ok.isBool() && ok.toBool()) {
        const QJsonValue transcript = object.value(u"transcript"_s);
        const QJsonValue language = object.value(u"language"_s);
        // A missing or non-string transcript still gives Kind::ok with empty text, so ok alone
        // doesn't promise words.
        return VoiceTranscription::ok(transcript.isString() ? transcript.toString().trimmed() : QString(),
                                      language.isString() ? std::optional(language.toString())
                                                          : std::nullopt);
    }
    const QJsonValue error = object.value(u"error"_s);
    const QJsonValue message = object.value(u"message"_s);
    return failed(error.isString() ? error.toString() : u"failed"_s,
                  message.isString() ? message.toString()
                                     : u"Could not transcribe the voice message. Try again."_s);
}

QString VoiceTranscription::loggableCode(const QString& code) {
    const qsizetype n = code.size();
    if (n < 1 || n > 64)
        return u"unknown"_s;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = code[i].unicode();
        const bool lower = c >= u'a' && c <= u'z';
        const bool rest = lower || (c >= u'0' && c <= u'9') || c == u'_';
        // The first character must be a lower-case letter: "no_speech" passes, while "1_error",
        // "Failed" and "a-b" become "unknown". The explicit ranges also turn away non-ASCII
        // letters.
        if (i == 0 ? !lower : !rest)
            return u"unknown"_s;
    }
    return code;
}

} // namespace tevra
