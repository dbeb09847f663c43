#pragma once

#include <QToolButton>

namespace tevra {

// A disclosure: a flat arrow and title that show and hide `content`. Open or closed it
// draws flat, its arrow says which; keyboard focus still shows.
class DisclosureButton : public QToolButton {
    Q_OBJECT

public:
    DisclosureButton(const QString& title, QWidget* parent = nullptr);
    // The widget shown while the disclosure is open (hidden now if it is closed).
    void setContent(QWidget* content);
};

} // namespace tevra
