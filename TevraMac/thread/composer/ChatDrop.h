#pragma once

#include <QStringList>

class QMimeData;

namespace tevra {

class ChatHub;

// A drop of files or pictures anywhere on the chat's detail view: each file and each
// picture goes to the hub on its own, which applies the admission rules.
class ChatDrop {
public:
    // True when the data offers a file or a picture (the drop target's accept test).
    static bool accepts(const QMimeData* data);
    // Hands every local file, else the picture, to the hub; true when there was one.
    static bool take(const QMimeData* data, ChatHub& hub);

private:
    ChatDrop() = delete;
};

} // namespace tevra
