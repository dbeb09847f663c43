#pragma once

#include "ChatMessage.h"
#include "VoiceNote.h"

#include <QString>

#include <optional>

namespace tevra {

// What one message row draws. Rows are compared with `==` before they are made again, so
// a change to one message remakes only its row; the voice note's file location does not
// take part (it follows from the note).
struct MessageRowData {
    ChatMessage message;
    std::optional<QString> folder;
    bool showActions = false;
    bool keptOnThisMac = false;
    std::optional<VoiceNote> voiceNote;
    std::optional<QString> voiceNoteURL;
    // For a remote chat: the folder that holds the files received from it; absolute paths
    // elsewhere are another computer's and are shown as not on this one.
    std::optional<QString> receivedFolder;

    bool operator==(const MessageRowData& other) const {
        return sameMessage(message, other.message) && folder == other.folder &&
               showActions == other.showActions && keptOnThisMac == other.keptOnThisMac &&
               voiceNote == other.voiceNote && receivedFolder == other.receivedFolder;
    }

    // ChatMessage's equality, field by field, with a shortcut for texts that are one shared
    // string: a thread compares every message on each change, and long answers are shared.
    static bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
        const bool sameText =
            (a.text.constData() == b.text.constData() && a.text.size() == b.text.size()) || a.text == b.text;
        return a.id == b.id && a.rowKey == b.rowKey && a.role == b.role && sameText &&
               a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.origin == b.origin &&
               a.clientMessageId() == b.clientMessageId() && a.status() == b.status() &&
               a.statusText() == b.statusText() && a.error() == b.error() &&
               a.fileChanges() == b.fileChanges() && a.actions() == b.actions() &&
               a.attachments() == b.attachments() && a.callTurn() == b.callTurn();
    }

    // Equal texts, at once when they are one shared string.
    static bool sameString(const QString& a, const QString& b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    }
    // True when both hold the very same strings and rare fields (a message the thread still
    // shares with its row): equal without reading them. False says nothing.
    static bool shared(const ChatMessage& a, const ChatMessage& b) {
        const auto same = [](const QString& x, const QString& y) {
            return x.constData() == y.constData() && x.size() == y.size();
        };
        return same(a.id, b.id) && same(a.rowKey, b.rowKey) && same(a.role, b.role) && same(a.text, b.text) &&
               same(a.origin, b.origin) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
               &a.status() == &b.status() && a.clientMessageId() == b.clientMessageId();
    }

    enum class Kind { user, system, answer };
    Kind kind() const {
        if (message.role == QStringLiteral("user"))
            return Kind::user;
        if (message.role == QStringLiteral("system"))
            return Kind::system;
        return Kind::answer;
    }
};

} // namespace tevra
