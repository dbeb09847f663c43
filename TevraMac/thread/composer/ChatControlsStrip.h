#pragma once

#include "AgentControlsModel.h"
#include "ChatKey.h"
#include "ControlPill.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace tevra {

// The Model, Effort and Mode pills of one chat above the composer. It keeps nothing: each
// change of the controls model's picks or catalogs redraws it from them.
class ChatControlsStrip : public QWidget {
    Q_OBJECT

public:
    enum class Which { model, effort, mode };
    // What one pill shows, worked out from the chat's picks and its host's catalog.
    struct Pill {
        Which which = Which::model;
        QString symbol;
        QString title;
        QString label;
        bool isDefault = true;
        QString identifier;
        QList<ControlPill::Option> options;
        std::optional<QString> footer;

        friend bool operator==(const Pill&, const Pill&) = default;
    };

    static QList<Pill> pills(const ChatControls& picks, const AgentControlsModel::CatalogState& state,
                             ChatAgentKind agent, bool ready, const QString& place);
    static std::optional<QString> hint(const AgentControlsModel::CatalogState& state, bool ready,
                                       const QString& place);
    static QStringList efforts(const ChatControls& picks, const AgentModelCatalog& catalog);
    static QString effortLabel(const QString& effort);
    static QString modelLabel(const std::optional<QString>& model, const AgentModelCatalog& catalog);

    ChatControlsStrip(AgentControlsModel& controls, const ChatKey& key, ChatAgentKind agent,
                      QWidget* parent = nullptr);

    void setAgent(ChatAgentKind agent);
    void setReady(bool ready);
    void setPlace(const QString& place);
    // Pressing the Model or Effort pill (the composer asks for the catalog then).
    void setOnOpen(std::function<void()> onOpen) { onOpen_ = std::move(onOpen); }
    // After every pick (the composer gives the focus back to its field).
    void setOnPicked(std::function<void()> onPicked) { onPicked_ = std::move(onPicked); }

    ControlPill* pill(Which which) const;

private:
    void rebuild();
    void pick(Which which, const QString& id);

    AgentControlsModel& controls_;
    ChatKey key_;
    ChatAgentKind agent_;
    bool ready_ = false;
    QString place_ = QStringLiteral("this computer");
    std::function<void()> onOpen_;
    std::function<void()> onPicked_;
    ControlPill* model_;
    ControlPill* effort_;
    ControlPill* mode_;
    std::optional<QList<Pill>> shown_;
};

} // namespace tevra
