#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>

class QWidget;

namespace tevra {

class VoiceNoteController;

// Carries the composer's measured size to the voice controller, which uses it to tell
// whether the pointer has left the message box. Installed on the composer widget (the
// same widget the microphone button measures its drag in): its size is copied on first
// showing and on every resize.
class ComposerSizeKey : public QObject {
    Q_OBJECT

public:
    ComposerSizeKey(QWidget* composer, VoiceNoteController* voice);

    // Zero by zero until the composer reports.
    static QSizeF defaultValue() { return QSizeF(0, 0); }
    // Several reports in one pass: the newest wins.
    static void reduce(QSizeF& value, const QSizeF& next) { value = next; }

    QSizeF value() const { return value_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(const QSizeF& size);

    QPointer<QWidget> composer_;
    QPointer<VoiceNoteController> voice_;
    QSizeF value_ = defaultValue();
};

} // namespace tevra
