#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace tevra::test {

// One string literal of a C++ source, adjacent literals joined ("a" "b" is "ab"), escapes
// decoded (\u2318 is the character).
struct SourceLiteral {
    int line = 0;      // where the first piece starts, from 1
    QString text;      // the decoded value
    bool kept = false; // a "kept:" comment on one of its lines or on the line above
};

// Every string literal of `source`. Comments, character literals and the header names of
// #include lines are no literals.
QList<SourceLiteral> sourceLiterals(const QString& source);

// The macOS words no user text may carry.
const QRegularExpression& macWords();

} // namespace tevra::test
