#pragma once

#include "Dispatcher.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace tevra {

// Line framing: one JSON request per input line, one compact JSON reply per output line.
class ProtocolLoop {
public:
    using Writer = std::function<void(const QByteArray& bytes)>;

    ProtocolLoop(Dispatcher& dispatcher, Writer writer)
        : m_dispatcher(dispatcher), m_writer(std::move(writer)) {}

    static QString normalizedHostAppName(const std::optional<QString>& environmentValue);
    static QString accessibilityMessage(const QString& hostAppName);
    static QJsonObject badJson();
    static QByteArray encodeLine(const QJsonObject& reply);
    // Writes to standard output in one write; a failed write is ignored.
    static void writeStdout(const QByteArray& bytes);

    void processProtocolLine(const QByteArray& line);
    void writeLineJSON(const QJsonObject& reply) { m_writer(encodeLine(reply)); }
    // Reads standard input to its end.
    void run();

private:
    Dispatcher& m_dispatcher;
    Writer m_writer;
};

} // namespace tevra
