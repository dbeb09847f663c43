#pragma once

#include "ChatScheduling.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class PrimaryHost;
class InlineError;
class LinkQRImage;

// The main window's content while this Mac is not logged in: what the primary host and the
// account are doing (starting, sleeping, failed), the login QR code with its steps, copy and
// renewal actions and its countdown, the linking with a phone and the logout. It redraws
// whenever either model publishes; account work goes through the account model, host work
// through the primary host.
class LoginView : public QWidget {
    Q_OBJECT

public:
    enum class State { loggingOut, linking, failed, sleeping, starting, gettingCode, qrLogin };

    static constexpr double kTickSeconds = 1.0;
    static constexpr double kCopiedSeconds = 1.8;
    static constexpr int kContentWidth = 720;

    // No clock: the system clock and Qt timers.
    LoginView(PrimaryHost* host, AccountModel* account, std::shared_ptr<ChatScheduling> clock = {},
              QWidget* parent = nullptr);
    ~LoginView() override;

    // The countdown line for a code that expires at `expiry`, seen at `now`.
    static QString expiryLine(const QDateTime& expiry, const QDateTime& now);
    // The view the state dispatch picks for these values.
    static State stateFor(AccountModel& account, const PrimaryHost& host);

    State state() const { return state_; }
    bool copied() const { return copied_; }
    // The QR login view's overlay and countdown, as last drawn (false and "" elsewhere).
    bool overlayShown() const;
    QString expiryText() const;
    // The error line of the view shown; empty when there is none.
    QString errorText() const;

private:
    void refresh();
    void rebuild();
    void apply(State state);
    QWidget* build(State state);
    QWidget* waiting(const QString& title, const std::optional<QString>& detail, QWidget* parent);
    QWidget* linking(QWidget* parent);
    QWidget* failure(QWidget* parent);
    QWidget* gettingCode(QWidget* parent);
    QWidget* qrLogin(QWidget* parent);
    QWidget* step(int number, const QString& text, QWidget* parent);
    QWidget* overlay(QWidget* parent);
    std::optional<QString> qrError() const;
    void copy(const QString& payload);
    void showCopied();
    void startTicks();
    void stopTicks();
    void tick();
    bool expiredAt(const QDateTime& now) const;
    void drawTimeline();
    void renew();

    QPointer<PrimaryHost> model_;
    QPointer<AccountModel> account_;
    std::shared_ptr<ChatScheduling> clock_;
    bool copied_ = false;
    State state_ = State::starting;
    bool built_ = false;

    QVBoxLayout* contentBox_ = nullptr;
    QWidget* content_ = nullptr;
    // The changing parts of the view shown; null where it has none.
    InlineError* error_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QPushButton* cancelLink_ = nullptr;
    QWidget* linkingBox_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QToolButton* newCode_ = nullptr;
    QLabel* macLabel_ = nullptr;
    QLabel* expiry_ = nullptr;
    LinkQRImage* image_ = nullptr;
    QWidget* overlay_ = nullptr;

    // The QR login view's timeline: the latest tick and the expiry seen then.
    std::shared_ptr<ChatScheduledWork> ticker_;
    QDateTime tickNow_;
    std::optional<bool> expired_;
};

} // namespace tevra
