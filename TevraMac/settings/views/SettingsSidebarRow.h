#pragma once

#include "NavigationPage.h"

#include <QAbstractButton>

namespace tevra {

// One row of the settings sidebar: the page's symbol, its title and, when above 0, a red
// count badge, on a rounded highlight while selected. The whole row takes clicks.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMinHeight = 30;
    static constexpr int kPadding = 10;
    static constexpr int kSymbolFrame = 22;
    static constexpr int kSpacing = 10;
    static constexpr double kRadius = 7;

    // The title and symbol are the page catalogue's.
    SettingsSidebarRow(NavigationPage page, const QString& title, const QString& symbol,
                       QWidget* parent = nullptr);

    NavigationPage page() const { return page_; }
    // The page's symbol name.
    const QString& symbol() const { return symbol_; }

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    int badge() const { return badge_; }
    void setBadge(int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void updateAccessibleName();
    QString badgeText() const;
    QRectF badgeRect() const;

    NavigationPage page_;
    QString title_;
    QString symbol_;
    int badge_ = 0;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};

} // namespace tevra
