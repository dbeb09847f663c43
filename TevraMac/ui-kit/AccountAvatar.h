#pragma once

#include "AccountProfile.h"

#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace tevra {

// A circle in the accent colour with the account's initials in white; "T" without a profile.
class AccountAvatar : public QWidget {
    Q_OBJECT

public:
    AccountAvatar(std::optional<AccountProfile> profile, double size, QWidget* parent = nullptr);

    void setProfile(const std::optional<AccountProfile>& profile);
    QSize sizeHint() const override;

    static QString initials(const std::optional<AccountProfile>& profile);
    static void paint(QPainter* painter, const QRectF& rect, const std::optional<AccountProfile>& profile);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AccountProfile> profile_;
    double size_;
};

} // namespace tevra
