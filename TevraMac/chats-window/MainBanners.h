#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class FoldersModel;
class PrimaryHost;
class PromptsModel;
class RelayModel;
class Banner;
class ChatHub;
class HostQuestionBanner;

// The notes under the chat list's header, in this order: agents waiting for a decision,
// the main host stopped with an error, the hosts' questions, the hosts' notices, a failed
// relay or phone connection, and the last error of a user action. Nothing when nothing
// needs attention. A note keeps its widget while its source stays. However many there are, they
// take at most half the height of the column they are in and scroll within it, so the chat
// list below always keeps its room.
class MainBanners : public QWidget {
    Q_OBJECT

public:
    // The host is the folders' primary host.
    MainBanners(PromptsModel* prompts, FoldersModel* folders, RelayModel* relay, ChatHub* hub,
                AccountModel* account, QWidget* parent = nullptr);

    // The banners from top to bottom.
    QList<QWidget*> banners() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshSoon();
    void openSettingsPage(int page);
    Banner* banner(const QString& key, const QString& symbol, const QColor& tint, const QString& text,
                   const QString& action, std::function<void()> run, std::function<void()> dismiss);

    QPointer<PromptsModel> prompts_;
    QPointer<FoldersModel> folders_;
    QPointer<RelayModel> relay_;
    QPointer<PrimaryHost> host_;
    QPointer<ChatHub> hub_;
    QPointer<AccountModel> account_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QHash<QString, QWidget*> byKey_;
    QStringList order_;
    bool pending_ = false;
};

} // namespace tevra
