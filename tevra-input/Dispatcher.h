#pragma once

#include "AxReader.h"
#include "Clock.h"
#include "ElementFinder.h"
#include "InputDriver.h"

#include <QHash>
#include <QJsonObject>

#include <functional>

namespace tevra {

// The op table: reads each op's fields, applies the gate, runs the work and builds the reply.
class Dispatcher {
public:
    using Op = std::function<QJsonObject(const QJsonObject& request)>;

    Dispatcher(Accessibility& ax, AxReader& reader, ElementFinder& finder, Clock& clock, QString gateMessage);

    // Ops whose work lives elsewhere plug in here; until then they are not in the table and
    // answer "unknown_op:" whatever their fields.
    void setInputDriver(InputDriver* driver);
    // For "open", "ui_press", "ui_set_text" and "menu": the handler gets the whole request.
    void setRequestOp(const QString& op, Op handler);

    QJsonObject handle(const QJsonObject& request);

private:
    struct Entry {
        Op run;
        bool stateAtOnce = false;
    };

    void addInputOps();

    Accessibility& m_ax;
    AxReader& m_reader;
    Clock& m_clock;
    QString m_gateMessage;
    InputDriver* m_input = nullptr;
    QHash<QString, Entry> m_ops;
};

} // namespace tevra
