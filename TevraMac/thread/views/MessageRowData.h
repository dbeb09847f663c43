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
        return message == other.message && folder == other.folder && showActions == other.showActions &&
               keptOnThisMac == other.keptOnThisMac && voiceNote == other.voiceNote &&
               receivedFolder == other.receivedFolder;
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
