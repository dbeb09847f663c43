#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

class ControlPillMenu;

// A capsule that shows one setting (symbol, current value, chevron) and opens a menu of
// the values above itself. It knows nothing of models or chats: it reports the picked
// row's id. Host text (model names, badges) is shown as plain text.
class ControlPill : public QAbstractButton {
    Q_OBJECT

public:
    struct Option {
        // "" stands for the default.
        QString id;
        QString label;
        std::optional<QString> subtitle;
        std::optional<QString> trailing;
        bool selected = false;

        friend bool operator==(const Option&, const Option&) = default;
    };

    struct Colours {
        QColor text;
        QColor fill;
        QColor outline;
        double chevronOpacity = 1;
    };
    // The light or dark look of a pill with or without an explicit value.
    static Colours colours(bool dark, bool isDefault, const QPalette& palette);

    explicit ControlPill(QWidget* parent = nullptr);
    ~ControlPill() override;

    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    void setLabel(const QString& label);
    void setDefault(bool isDefault);
    // The pill's objectName; its rows and footer derive theirs from it.
    void setIdentifier(const QString& identifier);
    void setOptions(const QList<Option>& options);
    void setFooter(const std::optional<QString>& footer);
    void setOnOpen(std::function<void()> onOpen) { onOpen_ = std::move(onOpen); }
    void setOnPick(std::function<void(const QString&)> onPick) { onPick_ = std::move(onPick); }

    const QString& title() const { return title_; }
    const QString& label() const { return label_; }
    bool isDefault() const { return isDefault_; }
    const QList<Option>& options() const { return options_; }
    const std::optional<QString>& footer() const { return footer_; }
    bool isOpen() const;
    // The menu while it is open.
    ControlPillMenu* menu() const;
    bool isDark() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pressed();
    void openMenu();
    void picked(const Option& option);
    void refresh();
    QFont labelFont() const;

    QString symbol_;
    QString title_;
    QString label_;
    bool isDefault_ = true;
    QString identifier_;
    QList<Option> options_;
    std::optional<QString> footer_;
    std::function<void()> onOpen_;
    std::function<void(const QString&)> onPick_;
    QPointer<QWidget> menu_;
    // Opened by a click, the keyboard stays with the menu, no row lit; from the keyboard or
    // a screen reader, it goes to the selected row.
    bool mouseOpening_ = false;
};

} // namespace tevra
