#pragma once

#include <QAbstractButton>

namespace tevra {

// One row of a popover menu: a symbol before the title across the menu's width, in
// MenuRowButtonStyle. Destructive rows are red.
class MenuRow : public QAbstractButton {
    Q_OBJECT

public:
    MenuRow(const QString& title, const QString& symbol, bool destructive, QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    bool destructive() const { return destructive_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString symbol_;
    bool destructive_;
    bool hovering_ = false;
};

} // namespace tevra
