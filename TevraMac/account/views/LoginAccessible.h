#pragma once

#include <QLabel>
#include <QWidget>

namespace tevra {

// The login screen's header, a heading for screen readers.
class LoginHeading : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// The linking view: one element that speaks its texts together.
class LoginLinkingBox : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// What screen readers hear of the login screen: the QR header as a heading, the framed code
// as one image labelled "Login QR code", and the linking view as one element that speaks
// its texts together. Installed once, by the login screen.
class LoginAccessible {
public:
    static void install();

private:
    LoginAccessible() = delete;
};

} // namespace tevra
