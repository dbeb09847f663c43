#pragma once

#include "ChatDetailView.h"
#include "ComposerVoiceViews.h"

namespace tevra {

// What the composer brings to the chat detail: the composer bar of the chat and drops of
// files and pictures on the whole view.
class ComposerDetailParts {
public:
    // The voice views, when given, go into every composer bar.
    static ChatDetailView::Parts make(ComposerVoiceViews voiceViews = {});

private:
    ComposerDetailParts() = delete;
};

} // namespace tevra
