/*
 * Turns one left-button drag into press, drag and release calls on the voice controller, and
 * mirrors the controller's session back into the icon, the accessible texts and two overlay
 * widgets. held_ marks a press that still owes the controller a release; hiding or destroying the
 * button settles it through endPress. sessionChanged is the way back: it rereads the session, and
 * showOverlay then creates, shows or hides the circle and the disc target. Both are children of
 * the window, so the button filters events of its ancestors to keep them in place.
 */
#include "VoiceMicButton.h"

#include "MicDiscTarget.h"
#include "RecordingCircle.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tevra {

using namespace Qt::StringLiterals;

namespace {

const QString kHelp = u"Hold to record a voice message, let go to stop. Slide up to lock."_s;
const QString kHint = u"Hold to record, let go to stop. Slide up to lock."_s;

} // namespace

VoiceMicButton::VoiceMicButton(VoiceNoteController* voice, ChatKey key, QWidget* parent)
    : QAbstractButton(parent), voice_(voice), key_(std::move(key)) {
    setObjectName(u"composerMic"_s);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // The accessibility action and Space: a hands-free take, or the end of the running one.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (voice_)
            voice_->toggleHandsFree(key_);
    });
    if (voice_)
        connect(voice_, &VoiceNoteController::sessionChanged, this, &VoiceMicButton::sessionChanged);
    // A take may already be running when the button is built, so the texts are set at once; the
    // overlay has to wait for showEvent, as the button is not visible yet.
    sessionChanged();
}

VoiceMicButton::~VoiceMicButton() {
    endPress();
    // The window is the parent of both, so they would outlive the button. They go after endPress,
    // because a session change during the release would still reach showOverlay. If the window has
    // already deleted them, the QPointers are null and nothing happens.
    delete circle_;
    delete target_;
}

RecordingCircle* VoiceMicButton::circle() const {
    return circle_;
}

MicDiscTarget* VoiceMicButton::discTarget() const {
    return target_;
}

// To be set between presses: start_ is kept in this space's coordinates, and a new origin halfway
// would shift every later distance.
void VoiceMicButton::setCoordinateSpace(QWidget* space) {
    space_ = space;
}

// Empty without a controller, without a session, or when the session belongs to another chat, so a
// take elsewhere leaves this button looking idle.
std::optional<VoiceNoteController::Session> VoiceMicButton::ownSession() const {
    if (!voice_ || !voice_->session() || voice_->session()->key != key_)
        return std::nullopt;
    return voice_->session();
}

// 1 when idle, 0.35 while transcribing, and 0 while holding or locked, when the circle lies over
// the button.
double VoiceMicButton::iconOpacity() const {
    const auto own = ownSession();
    if (!own)
        return 1;
    return own->phase == VoiceNoteController::Phase::transcribing ? 0.35 : 0;
}

QColor VoiceMicButton::iconColour() const {
    return hovering_ && !ownSession() ? TevraPalette::rust() : ViewStyle::secondary(palette());
}

const QWidget* VoiceMicButton::coordinateSpace() const {
    if (space_)
        return space_;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->objectName() == u"composerBar"_s)
            return w;
    }
    return window();
}

QPointF VoiceMicButton::inSpace(const QPointF& globalPosition) const {
    return coordinateSpace()->mapFromGlobal(globalPosition);
}

void VoiceMicButton::gestureChanged(const QPointF& globalPosition) {
    if (!voice_)
        return;
    if (!held_) {
        // Set before press, because focusInEvent reads held_ should the focus arrive during that
        // call.
        held_ = true;
        start_ = inSpace(globalPosition);
        voice_->press(key_);
    }
    report(globalPosition);
}

void VoiceMicButton::gestureEnded(const QPointF& globalPosition) {
    if (!held_)
        return;
    // Cleared before release: if the release hides the button, endPress finds no open press and
    // the controller is not released twice.
    held_ = false;
    if (!voice_)
        return;
    // The place of letting go is reported first, so that release acts on the last position and not
    // on that of the last move.
    report(globalPosition);
    voice_->release();
}

void VoiceMicButton::report(const QPointF& globalPosition) {
    if (!voice_)
        return;
    const QPointF at = inSpace(globalPosition);
    // Widget y grows downwards, so the subtraction is turned round to make up positive: from (20,
    // 30) to (26, -10), up is 40 and sideways is 6.
    const double up = start_.y() - at.y();
    const double sideways = at.x() - start_.x();
    const bool outside = voice_->isOutside(start_, at);
    voice_->drag(up, sideways, outside);
}

void VoiceMicButton::endPress() {
    // Gone in the middle of a press: the controller must not wait for a mouse-up.
    if (!held_)
        return;
    held_ = false;
    if (voice_)
        voice_->release();
}

// The base handler is not called here or in the move and release handlers. Otherwise a mouse click
// would also emit clicked and toggle a hands-free take on top of the held one.
void VoiceMicButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    gestureChanged(event->globalPosition());
}

void VoiceMicButton::mouseMoveEvent(QMouseEvent* event) {
    if (held_ && (event->buttons() & Qt::LeftButton))
        gestureChanged(event->globalPosition());
}

void VoiceMicButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        gestureEnded(event->globalPosition());
}

void VoiceMicButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void VoiceMicButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void VoiceMicButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Rebuilt at each show, since the button may have been given other parents while it was
    // hidden.
    watchAncestors();
    showOverlay();
}

void VoiceMicButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    endPress();
    if (circle_)
        circle_->hide();
    if (target_)
        target_->hide();
}

void VoiceMicButton::sessionChanged() {
    const auto own = ownSession();
    using Phase = VoiceNoteController::Phase;
    ViewStyle::setToolTip(this, own ? QString() : kHelp);
    setAccessibleName(!own                                ? u"Record voice message"_s
                      : own->phase == Phase::transcribing ? u"Transcribing voice message"_s
                                                          : u"Stop recording"_s);
    setAccessibleDescription(own ? QString() : kHint);
    showOverlay();
    update();
}

void VoiceMicButton::showOverlay() {
    const auto own = ownSession();
    QWidget* host = window();
    // A button that is its own window has nothing to lie over, hence host != this.
    const bool wanted =
        own && own->phase != VoiceNoteController::Phase::transcribing && isVisible() && host && host != this;
    if (!wanted) {
        if (circle_)
            circle_->hide();
        if (target_)
            target_->hide();
        return;
    }
    // The button has moved to another window. Deleting resets both QPointers to null, so the next
    // block builds a new pair there.
    if (circle_ && circle_->parentWidget() != host) {
        delete circle_;
        delete target_;
    }
    if (!circle_) {
        // wanted implies a session of this chat, and with it a live voice_, so neither needs
        // another check.
        circle_ = new RecordingCircle(voice_->meter(), host);
        target_ = new MicDiscTarget(this, host);
    }
    circle_->setSession(*own);
    // Placed before it is shown, so it does not appear at its previous spot first.
    placeOverlay();
    circle_->show();
    circle_->raise();
    // The disc takes clicks only while locked; while held they pass to what lies below.
    target_->setVisible(own->phase == VoiceNoteController::Phase::locked);
    // Raised after the circle, so that the target lies on top and gets the clicks on the disc.
    target_->raise();
}

void VoiceMicButton::placeOverlay() {
    if (!circle_ || !target_)
        return;
    const QPoint centre = mapTo(window(), QPoint(width() / 2, height() / 2));
    // The disc target follows the disc where the window's edge moved it.
    target_->placeAt(circle_->placeAt(centre));
}

// The filters of the last chain are removed first, so former parents no longer trigger placing.
// The window itself is not watched: moving it carries the overlay along.
void VoiceMicButton::watchAncestors() {
    for (const QPointer<QWidget>& w : std::as_const(watched_)) {
        if (w)
            w->removeEventFilter(this);
    }
    watched_.clear();
    // The circle lies over the window: it follows every move of the button or of a parent.
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_ << w;
    }
}

bool VoiceMicButton::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if ((t == QEvent::Move || t == QEvent::Resize || t == QEvent::LayoutRequest) && circle_ &&
        circle_->isVisible())
        placeOverlay();
    return QAbstractButton::eventFilter(watched, event);
}

void VoiceMicButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double opacity = iconOpacity();
    if (opacity > 0) {
        p.setOpacity(opacity);
        const double side = SymbolIcons::sideForPointSize(18);
        const QRectF r = QRectF(rect());
        SymbolIcons::paint(&p, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side),
                           u"mic.fill"_s, iconColour());
    }
    if (hasFocus() && keyboardFocus_) {
        // Without this the ring would fade with the icon, to 0.35 during transcription.
        p.setOpacity(1);
        p.setPen(QPen(ViewStyle::faded(palette().color(QPalette::Highlight), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void VoiceMicButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // The composer hides its field when this chat's take begins and the focus falls here:
    // that is no keyboard visit, so no ring.
    keyboardFocus_ =
        (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason) && !held_ &&
        !ownSession();
    QAbstractButton::focusInEvent(event);
}

} // namespace tevra
