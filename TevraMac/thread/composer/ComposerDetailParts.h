#pragma once

#include "ChatDetailView.h"
#include "ComposerVoiceViews.h"

namespace tevra {

// What the composer brings to the chat detail: the composer bar of the chat, drops of
// files and pictures on the whole view, next-step prompts and retries of failed bubbles.
class ComposerDetailParts {
public:
    // The voice views, once the voice views bring them, go into every composer bar.
    static ChatDetailView::Parts make(ComposerVoiceViews voiceViews = {});
    // Installs them for every chat detail made from now on.
    static void install(ComposerVoiceViews voiceViews = {});

private:
    ComposerDetailParts() = delete;
};

} // namespace tevra
