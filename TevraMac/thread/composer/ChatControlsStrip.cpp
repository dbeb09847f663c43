/*
 * Turns a chat's picks and its host's model catalog into up to three pills and passes the user's
 * choices back to the controls model. The static functions work out labels, options and footers
 * from their arguments alone; rebuild() feeds them the current state and copies the result into
 * the widgets. A pick takes the other direction: it is written to the controls model, and the
 * pills are redrawn when that model signals a change. The setters for agent, readiness and place
 * lead to the same rebuild().
 */
#include "ChatControlsStrip.h"

#include "ChatModeOption.h"

#include <QHBoxLayout>

namespace tevra {

namespace {

// Only the first character changes: "high" becomes "High".
QString capitalized(const QString& text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The Default options of the Model and Effort pills set no id, so picking one arrives here as an
// empty string and clears the pick.
std::optional<QString> noneIfEmpty(const QString& id) {
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

} // namespace

// The order of the tests decides which text wins: any listed model silences the hint, and a load
// in progress hides the error of an earlier one. With nothing loading and no error, a ready place
// still reads as loading, while one that is not ready gets the "is online" text.
std::optional<QString> ChatControlsStrip::hint(const AgentControlsModel::CatalogState& state, bool ready,
                                               const QString& place) {
    if (!state.catalog.models.isEmpty())
        return std::nullopt;
    const QString loading = QStringLiteral("Loading models from ") + place + QChar(0x2026);
    if (state.loading)
        return loading;
    if (state.error)
        return QStringLiteral("Couldn't load models: ") + *state.error;
    if (ready)
        return loading;
    return QStringLiteral("The models show once ") + place + QStringLiteral(" is online.");
}

QStringList ChatControlsStrip::efforts(const ChatControls& picks, const AgentModelCatalog& catalog) {
    QStringList list = catalog.efforts(picks.model).value_or(QStringList());
    // A picked effort that the catalog does not list is added at the end, so that the pill still
    // has an option to show as selected. With "low" and "high" listed and "max" picked, the list
    // is low, high, max.
    if (picks.effort && !list.contains(*picks.effort))
        list.append(*picks.effort);
    return list;
}

QString ChatControlsStrip::effortLabel(const QString& effort) {
    if (effort == QStringLiteral("xhigh"))
        return QStringLiteral("X-High");
    return capitalized(effort);
}

// Without a catalog entry the id itself is the label: one holding a dash or a dot is shown as it
// stands, a single word is capitalized, so "abc" gives "Abc" and "abc-1" stays "abc-1".
QString ChatControlsStrip::modelLabel(const std::optional<QString>& model, const AgentModelCatalog& catalog) {
    if (!model)
        return QStringLiteral("Default");
    for (const AgentModelOption& m : catalog.models) {
        if (m.id == *model)
            return m.displayName;
    }
    if (model->contains(QLatin1Char('-')) || model->contains(QLatin1Char('.')))
        return *model;
    return capitalized(*model);
}

QList<ChatControlsStrip::Pill> ChatControlsStrip::pills(const ChatControls& picks,
                                                        const AgentControlsModel::CatalogState& state,
                                                        ChatAgentKind agent, bool ready,
                                                        const QString& place) {
    // The list has the Model pill first, then Effort and Mode where they apply. The footer hint is
    // worked out once, since Model and Effort both depend on the catalog; Mode depends on the
    // agent and gets no footer.
    const AgentModelCatalog& catalog = state.catalog;
    const std::optional<QString> footer = hint(state, ready, place);
    QList<Pill> out;

    Pill model;
    model.which = Which::model;
    model.symbol = QStringLiteral("sparkles");
    model.title = QStringLiteral("Model");
    model.label = modelLabel(picks.model, catalog);
    model.isDefault = !picks.model;
    model.identifier = QStringLiteral("controlPillModel");
    model.footer = footer;
    {
        ControlPill::Option def;
        def.label = QStringLiteral("Default");
        if (catalog.defaultModel && !catalog.defaultModel->displayName.isEmpty())
            def.subtitle = catalog.defaultModel->displayName;
        def.selected = !picks.model;
        model.options.append(def);
        for (const AgentModelOption& m : catalog.models) {
            ControlPill::Option o;
            o.id = m.id;
            o.label = m.displayName;
            if (!m.description.isEmpty())
                o.subtitle = m.description;
            o.trailing = m.badge;
            o.selected = picks.model && *picks.model == m.id;
            model.options.append(o);
        }
        // A picked model missing from the catalog, as happens before the catalog has loaded, gets
        // an option of its own, or nothing in the list would be selected. The empty catalog makes
        // the label come from the id.
        if (picks.model && !catalog.find(picks.model)) {
            ControlPill::Option o;
            o.id = *picks.model;
            o.label = modelLabel(picks.model, AgentModelCatalog::empty());
            o.selected = true;
            model.options.append(o);
        }
    }
    out.append(model);

    const QStringList effortList = efforts(picks, catalog);
    // The Effort pill is left out only when models are known and there is no effort to offer.
    // While the catalog is empty it stays, with Default and the footer hint, and a picked effort
    // keeps it too, because efforts() then returns at least that one.
    if (!(effortList.isEmpty() && !catalog.models.isEmpty())) {
        Pill effort;
        effort.which = Which::effort;
        effort.symbol = QStringLiteral("bolt");
        effort.title = QStringLiteral("Effort");
        effort.label = picks.effort ? effortLabel(*picks.effort) : QStringLiteral("Default");
        effort.isDefault = !picks.effort;
        effort.identifier = QStringLiteral("controlPillEffort");
        effort.footer = footer;
        ControlPill::Option def;
        def.label = QStringLiteral("Default");
        def.selected = !picks.effort;
        effort.options.append(def);
        for (const QString& e : effortList) {
            ControlPill::Option o;
            o.id = e;
            o.label = effortLabel(e);
            o.selected = picks.effort && *picks.effort == e;
            effort.options.append(o);
        }
        out.append(effort);
    }

    const QList<ChatModeOption> modes = ChatModeOption::modes(agent);
    if (!modes.isEmpty()) {
        Pill mode;
        mode.which = Which::mode;
        mode.symbol = QStringLiteral("shield");
        mode.title =
            agent == ChatAgentKind::claude ? QStringLiteral("Permission mode") : QStringLiteral("Mode");
        // The first mode's label stands in until a mode matching the pick is found, so the pill
        // has a label even when none matches.
        mode.label = modes.first().label;
        for (const ChatModeOption& m : modes) {
            if (m.wire == picks.mode) {
                mode.label = m.label;
                break;
            }
        }
        mode.isDefault = !picks.mode;
        mode.identifier = QStringLiteral("controlPillMode");
        for (const ChatModeOption& m : modes) {
            ControlPill::Option o;
            o.id = m.id();
            o.label = m.label;
            o.subtitle = m.detail;
            o.selected = m.wire == picks.mode;
            mode.options.append(o);
        }
        out.append(mode);
    }
    return out;
}

ChatControlsStrip::ChatControlsStrip(AgentControlsModel& controls, const ChatKey& key, ChatAgentKind agent,
                                     QWidget* parent)
    : QWidget(parent), controls_(controls), key_(key), agent_(agent), model_(new ControlPill(this)),
      effort_(new ControlPill(this)), mode_(new ControlPill(this)) {
    setObjectName(QStringLiteral("chatControls"));
    setAccessibleName(QStringLiteral("Chat controls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(model_);
    row->addWidget(effort_);
    row->addWidget(mode_);
    row->addStretch(1);
    // Each callback keeps its own copy of `which`, as the loop variable is gone by the time a pill
    // is pressed.
    for (auto [pill, which] :
         {std::pair{model_, Which::model}, {effort_, Which::effort}, {mode_, Which::mode}}) {
        pill->setOnPick([this, which = which](const QString& id) { pick(which, id); });
        // The modes come from the agent and not from the catalog, so opening the Mode pill has
        // nothing to ask for. onOpen_ is tested at the press, since it is set only after
        // construction.
        if (which != Which::mode)
            pill->setOnOpen([this] {
                if (onOpen_)
                    onOpen_();
            });
    }
    connect(&controls_, &AgentControlsModel::picksChanged, this, &ChatControlsStrip::rebuild);
    connect(&controls_, &AgentControlsModel::catalogsChanged, this, &ChatControlsStrip::rebuild);
    // The first fill; later ones come from the signals and the setters.
    rebuild();
}

void ChatControlsStrip::setAgent(ChatAgentKind agent) {
    if (agent_ == agent)
        return;
    // The agent selects the catalog, the modes and the title of the Mode pill, so all pills are
    // worked out again.
    agent_ = agent;
    rebuild();
}

void ChatControlsStrip::setReady(bool ready) {
    if (ready_ == ready)
        return;
    ready_ = ready;
    rebuild();
}

void ChatControlsStrip::setPlace(const QString& place) {
    if (place_ == place)
        return;
    place_ = place;
    rebuild();
}

ControlPill* ChatControlsStrip::pill(Which which) const {
    switch (which) {
    case Which::model:
        return model_;
    case Which::effort:
        return effort_;
    case Which::mode:
        return mode_;
    }
    // Reached only by a value outside the enumerators.
    return model_;
}

void ChatControlsStrip::rebuild() {
    const QList<Pill> next =
        pills(controls_.picks().value(key_), controls_.state(key_.hostId, agent_), agent_, ready_, place_);
    // Picks and catalogs of every chat signal here: the pills are set only when theirs change.
    if (shown_ == next)
        return;
    // shown_ starts without a value, which differs from any list, so the first rebuild always
    // fills the widgets.
    shown_ = next;
    // Indexed by the value of Which, so the size must grow with that enum. A pill missing from the
    // new list is hidden below and keeps its old contents until it is listed again.
    bool present[3] = {false, false, false};
    for (const Pill& p : next) {
        present[int(p.which)] = true;
        ControlPill* view = pill(p.which);
        view->setSymbol(p.symbol);
        view->setTitle(p.title);
        view->setLabel(p.label);
        view->setDefault(p.isDefault);
        view->setIdentifier(p.identifier);
        view->setOptions(p.options);
        view->setFooter(p.footer);
    }
    for (Which w : {Which::model, Which::effort, Which::mode})
        pill(w)->setVisible(present[int(w)]);
}

// No pill is touched here: the new label and selection come through rebuild() once the controls
// model signals. onPicked_ runs last, when the pick has already been handed over.
void ChatControlsStrip::pick(Which which, const QString& id) {
    switch (which) {
    case Which::model:
        controls_.setModel(noneIfEmpty(id), key_, agent_);
        break;
    case Which::effort:
        controls_.setEffort(noneIfEmpty(id), key_);
        break;
    case Which::mode:
        controls_.setMode(noneIfEmpty(id), key_);
        break;
    }
    if (onPicked_)
        onPicked_();
}

} // namespace tevra
