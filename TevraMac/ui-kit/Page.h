#pragma once

#include <QScrollArea>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace tevra {

// The frame of one settings page: a title, a divider and the page's sections, one below the
// other, in a vertical scroll area. Title and divider scroll with the content.
class Page : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kPadding = 28;
    static constexpr int kSpacing = 20;

    // The title is shown verbatim (plain text, never looked up or read as markup).
    explicit Page(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Appends a section below the ones before, kSpacing apart.
    void addContent(QWidget* section);
    void addContent(QLayout* section);
    // Inserts a section before the one at `index` (0 is the first section).
    void insertContent(int index, QWidget* section);
    // The number of sections added.
    int contentCount() const;

    QLabel* titleLabel() const { return title_; }
    QWidget* divider() const { return divider_; }

private:
    QWidget* body_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* divider_ = nullptr;
};

} // namespace tevra
