#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// A suggested next step under an answer: a button text and what it sends.
struct ChatAction {
    QString label;  // never empty
    QString prompt; // never empty

    QString identity() const { return label + QLatin1Char('|') + prompt; }

    // The prompt falls back to the label; absent when either ends up empty.
    static std::optional<ChatAction> fromJson(const QJsonObject& json);

    bool operator==(const ChatAction&) const = default;
};

} // namespace tevra
