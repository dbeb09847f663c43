/*
 * Shows one permission as a card whose parts appear and vanish with its state. The constructor
 * builds all the widgets once and wires the buttons to the caller's actions; after that update()
 * alone decides what is visible, enabled and written. The card does not change its own state on a
 * click: it waits for its owner to call update() again.
 */
#include "PermissionCard.h"

#include "BusySpinner.h"
#include "PageKit.h"
#include "SymbolLabel.h"
#include "TevraPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tevra {

PermissionCard::PermissionCard(const QString& title, const QString& detail, PermissionKind kind,
                               Actions actions, QWidget* parent)
    : Card(parent), kind_(kind) {
    setObjectName(QStringLiteral("permissionCard-") + rawValue(kind));

    auto* header = PageKit::row();
    header->addWidget(PageKit::label(title, PageKit::headline(), this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    status_ = new SymbolLabel(QStringLiteral("questionmark.circle"), QString(), PageKit::body(), this);
    status_->setObjectName(QStringLiteral("permissionStatus"));
    header->addWidget(status_, 0, Qt::AlignVCenter);
    addContent(header);

    addContent(PageKit::secondary(PageKit::wrapping(detail, PageKit::body(), this)));
    // Starts empty; update() fills the line and shows it only when finding() has something to say.
    finding_ = PageKit::secondary(PageKit::wrapping(QString(), PageKit::caption(), this));
    finding_->setObjectName(QStringLiteral("permissionFinding"));
    addContent(finding_);

    auto* missing = PageKit::row();
    // Both cards show the same button title, so the spoken name carries the permission, as in
    // "Request Accessibility permission".
    request_ = PageKit::button(QStringLiteral("Request permission"),
                               QStringLiteral("Request ") + title + QStringLiteral(" permission"), this);
    request_->setObjectName(QStringLiteral("permissions.request.") + rawValue(kind));
    settings_ = PageKit::button(QStringLiteral("Open Settings"),
                                QStringLiteral("Open ") + title + QStringLiteral(" settings"), this);
    settings_->setObjectName(QStringLiteral("permissions.settings.") + rawValue(kind));
    spinner_ = new BusySpinner(14, this);
    missing->addWidget(request_, 0, Qt::AlignVCenter);
    missing->addWidget(settings_, 0, Qt::AlignVCenter);
    missing->addWidget(spinner_, 0, Qt::AlignVCenter);
    missing->addStretch(1);
    // A layout cannot be hidden by itself; the holder lets update() show or hide both buttons and
    // the spinner in one call.
    missingRow_ = PageKit::holder(missing, this);
    addContent(missingRow_);

    // Two cards each have one: the name says whose access it checks.
    check_ = PageKit::button(QStringLiteral("Check access"),
                             QStringLiteral("Check ") + title + QStringLiteral(" access"), this);
    check_->setObjectName(QStringLiteral("permissions.check.") + rawValue(kind));
    auto* checkRow = PageKit::row();
    checkRow->addWidget(check_);
    checkRow->addStretch(1);
    addContent(checkRow);

    // Each handler holds its own copy of the action, and an action left empty makes the click do
    // nothing.
    connect(request_, &QPushButton::clicked, this, [a = actions.request] {
        if (a)
            a();
    });
    connect(settings_, &QPushButton::clicked, this, [a = actions.openSettings] {
        if (a)
            a();
    });
    connect(check_, &QPushButton::clicked, this, [a = actions.check] {
        if (a)
            a();
    });
    // Must come last, since update() uses every widget made above. It also puts the card in a
    // definite state before the owner's first call.
    update(PermissionGrantState::unknown, false, false);
}

// Applies the whole state on each call, so it can be repeated and called in any order of states.
// For example, (missing, false, true) shows "Not granted", the row with a disabled "Requesting…"
// button and the spinner, and hides the check button. The name hides QWidget::update(), so a plain
// repaint of a card has to name the base class.
void PermissionCard::update(PermissionGrantState state, bool isChecking, bool isRequesting) {
    switch (state) {
    case PermissionGrantState::granted:
        status_->setContent(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Granted"));
        status_->setColour(TevraPalette::success());
        break;
    case PermissionGrantState::missing:
        status_->setContent(QStringLiteral("lock.circle"), QStringLiteral("Not granted"));
        // Clears the green that an earlier granted state may have left.
        status_->setColour(std::nullopt);
        break;
    case PermissionGrantState::unknown:
        // A running check changes the wording only here: a known state stays on display while it
        // is checked again.
        status_->setContent(QStringLiteral("questionmark.circle"),
                            isChecking ? QStringLiteral("Checking\u2026")
                                       : QStringLiteral("Status unavailable"));
        status_->setColour(std::nullopt);
        break;
    }
    const std::optional<QString> found = finding(kind_, state);
    finding_->setText(found.value_or(QString()));
    finding_->setVisible(found.has_value());
    const bool missing = state == PermissionGrantState::missing;
    missingRow_->setVisible(missing);
    // Changes the visible title only; the accessible name set at construction stays.
    PageKit::setButtonTitle(request_, isRequesting ? QStringLiteral("Requesting\u2026")
                                                   : QStringLiteral("Request permission"));
    // Blocked during a check as well as a request, while the settings button stays usable
    // throughout.
    request_->setEnabled(!isChecking && !isRequesting);
    spinner_->setVisible(missing && isRequesting);
    check_->setVisible(state == PermissionGrantState::unknown);
    check_->setEnabled(!isChecking);
}

std::optional<QString> PermissionCard::finding(PermissionKind kind, PermissionGrantState state) {
    if (state == PermissionGrantState::unknown)
        return std::nullopt;
    const bool granted = state == PermissionGrantState::granted;
    // Without a default case the compiler can warn when a new kind has no text; the return after
    // the switch covers values outside the enumeration.
    switch (kind) {
    case PermissionKind::accessibility:
        return granted
                   ? QStringLiteral(
                         "On this desktop: the X display and the accessibility bus (AT-SPI) answer.")
                   : QStringLiteral("On this desktop: the X display or the accessibility bus (AT-SPI) does "
                                    "not answer.");
    case PermissionKind::screenRecording:
        return granted ? QStringLiteral("On this desktop: the X display's screen can be read.")
                       : QStringLiteral("On this desktop: the X display's screen cannot be read.");
    }
    return std::nullopt;
}

} // namespace tevra
