/*
 * Converts a voice note to a JSON object and back. Both directions share the same key names, so
 * renaming one makes objects written earlier unreadable.
 */
#include "VoiceNote.h"

#include "JsonForm.h"

#include <QJsonArray>

namespace tevra {

namespace {

const QString kId = QStringLiteral("id");
const QString kFile = QStringLiteral("file");
const QString kDurationMs = QStringLiteral("durationMs");
const QString kPeaks = QStringLiteral("peaks");
const QString kCreatedAt = QStringLiteral("createdAt");

} // namespace

QJsonObject VoiceNote::toJson() const {
    QJsonArray bars;
    for (const double peak : peaks)
        bars.append(peak);
    return QJsonObject{
        {kId, id}, {kFile, file}, {kDurationMs, durationMs}, {kPeaks, bars}, {kCreatedAt, createdAt}};
}

std::optional<VoiceNote> VoiceNote::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(kId);
    const QJsonValue file = object.value(kFile);
    const std::optional<qint64> duration = JsonForm::wholeNumber(object.value(kDurationMs));
    const QJsonValue peaks = object.value(kPeaks);
    const QJsonValue createdAt = object.value(kCreatedAt);
    // A missing member reads as undefined and fails its type test, so it rejects the note just
    // like a wrong type. Unknown extra members are ignored.
    if (!id.isString() || !file.isString() || !duration || !peaks.isArray() || !createdAt.isDouble())
        return std::nullopt;
    VoiceNote note;
    note.id = id.toString();
    note.file = file.toString();
    note.durationMs = *duration;
    for (const QJsonValue& peak : peaks.toArray()) {
        // One entry that is not a number rejects the whole note, not just that bar; an empty array
        // is accepted.
        if (!peak.isDouble())
            return std::nullopt;
        note.peaks.append(peak.toDouble());
    }
    note.createdAt = createdAt.toDouble();
    return note;
}

} // namespace tevra
