#pragma once

#include <QLabel>

namespace tevra {

// A page's title: monospaced large title at medium weight, plain text, announced to screen
// readers as a heading.
class PageTitle : public QLabel {
    Q_OBJECT

public:
    explicit PageTitle(const QString& text, QWidget* parent = nullptr);
};

} // namespace tevra
