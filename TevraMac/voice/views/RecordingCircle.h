#pragma once

#include "VoiceNoteController.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tevra {

class LockHint;
class VoiceMeter;

// Drawn over the microphone button while its chat's take records: an accent disc that
// pulses with the input level, with the slide-up padlock above it while held. It lies
// over the window (the halo and padlock reach well beyond the button) and never takes
// a click itself: the button's disc target does while the take is locked.
class RecordingCircle : public QWidget {
    Q_OBJECT

public:
    static constexpr double kHalo = 58;
    static constexpr double kDisc = 52;
    // The widget's size and where the button's centre lies in it.
    static constexpr int kWidth = 84;
    static constexpr int kHeight = 176;
    static constexpr int kCentreY = 134;

    RecordingCircle(VoiceMeter* meter, QWidget* parent = nullptr);

    void setSession(const VoiceNoteController::Session& session);
    const VoiceNoteController::Session& session() const { return session_; }
    // How far the halo reaches from the disc's centre at its fullest.
    static constexpr int kReach = 40;
    static_assert(kHalo * 1.35 / 2 < kReach);
    // Centres the circle on `centre`, in the parent's coordinates, moved in where the
    // halo would cross the parent's edge; returns the centre it took.
    QPoint placeAt(const QPoint& centre);
    // The halo's square at its fullest, in the parent's coordinates.
    QRect haloBounds() const;

    LockHint* lockHint() const { return lock_; }
    QColor tint() const;
    // The halo's scale now (it eases toward 1 + 0.35 x level).
    double haloScale() const { return 1 + 0.35 * shownLevel_; }
    QString glyph() const;

    // Where the padlock's centre stands above the disc's centre, for a lock progress.
    static double lockRise(double lockProgress) { return 76 + 14 * lockProgress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void levelChanged();
    void placeLock();

    QPointer<VoiceMeter> meter_;
    VoiceNoteController::Session session_;
    LockHint* lock_;
    QVariantAnimation* ease_;
    double shownLevel_ = 0;
};

} // namespace tevra
