/*
 * Watches the composer through an event filter and passes its size on to the voice controller.
 * Both are held by QPointer, so either may be destroyed first.
 */
#include "ComposerSizeKey.h"

#include "VoiceNoteController.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace tevra {

ComposerSizeKey::ComposerSizeKey(QWidget* composer, VoiceNoteController* voice)
    : QObject(composer), composer_(composer), voice_(voice) {
    if (composer_) {
        composer_->installEventFilter(this);
        // A composer already on screen may send no further Show event, so its size is reported
        // now.
        if (composer_->isVisible())
            report(composer_->size());
    }
}

void ComposerSizeKey::report(const QSizeF& size) {
    reduce(value_, size);
    if (voice_)
        voice_->setComposerSize(value_);
}

bool ComposerSizeKey::eventFilter(QObject* watched, QEvent* event) {
    if (watched == composer_) {
        if (event->type() == QEvent::Resize)
            report(static_cast<QResizeEvent*>(event)->size());
        else if (event->type() == QEvent::Show)
            report(composer_->size());
    }
    // The event is only observed; the composer still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace tevra
