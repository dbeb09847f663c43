#pragma once

#include "AxReader.h"
#include "ElementFinder.h"
#include "InputDriver.h"

#include <QJsonObject>

namespace tevra {

// The "ui_press" and "ui_set_text" ops: act on an element of the last find or on the first
// element a query finds, through its accessible actions and text where it offers them and
// through synthetic input otherwise.
class ElementActions {
public:
    ElementActions(AxReader& reader, ElementFinder& finder, InputDriver& input)
        : m_reader(reader), m_finder(finder), m_input(input) {}

    static QString describe(const FoundElement& element);

    FoundElement resolveTarget(const QJsonObject& request);
    QJsonObject doPress(const QJsonObject& request);
    QJsonObject doSetText(const QJsonObject& request);

private:
    AxReader& m_reader;
    ElementFinder& m_finder;
    InputDriver& m_input;
};

} // namespace tevra
