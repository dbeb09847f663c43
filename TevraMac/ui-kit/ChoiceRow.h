#pragma once

#include <QPushButton>
#include <QWidget>

namespace tevra {

// A push button for a title of a host: cut short with an ellipsis when it is given less width
// than the whole title needs; its accessible name and, while cut, its tool tip hold the whole
// title (up to HostText::kMostShown). Its size hint is the whole title's, so the layout
// decides how much of it shows. Direction controls in the title cannot reorder what it draws.
class ChoiceButton : public QPushButton {
    Q_OBJECT

public:
    explicit ChoiceButton(const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // True while the title shown is cut short.
    bool isElided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showTitle();

    QString title_;
    QString drawn_;         // the title as drawn at full width: isolated, and cut short when huge
    mutable QSize hint_;    // the whole title's, worked out when first asked
    mutable int frame_ = 0; // of hint_'s width, what the frame and padding take beside the title
    bool elided_ = false;
};

// Buttons side by side, left to right in the order they were added, going on in a new line
// where the width runs out, so any number of answers fits the width it is given. A button
// wider than the whole row gets the row's width and shows its title cut short. Its height
// follows its width, like a wrapping label's.
class ChoiceRow : public QWidget {
    Q_OBJECT

public:
    explicit ChoiceRow(QWidget* parent = nullptr);

    // A new button at the end, titled as given (an ampersand shows as it is); not the
    // default button of its dialog.
    ChoiceButton* add(const QString& title);
    // Removes and deletes every button.
    void clear();
    const QList<ChoiceButton*>& buttons() const { return buttons_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The buttons' places at `width`, and the height they take.
    int arrange(int width, QList<QRect>* places) const;
    void place();
    int spacing() const;

    QList<ChoiceButton*> buttons_;
    int lastWidth_ = -1;
};

} // namespace tevra
