#include "ProtocolLoop.h"

#include "TextRules.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace tevra {

QString ProtocolLoop::normalizedHostAppName(const std::optional<QString>& environmentValue) {
    const QString fallback = QStringLiteral("your code editor");
    if (!environmentValue)
        return fallback;
    QString cleaned;
    for (char32_t c : environmentValue->toUcs4())
        cleaned.append(c < 0x20 || c == 0x7F ? QString(u' ') : QString::fromUcs4(&c, 1));
    const QString joined =
        cleaned
            .split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                   Qt::SkipEmptyParts)
            .join(u' ');
    if (joined.isEmpty())
        return fallback;
    return TextRules::firstGraphemes(joined, 120);
}

QString ProtocolLoop::accessibilityMessage(const QString& h) {
    return QStringLiteral(
               "macOS Accessibility permission is required for mouse/keyboard control. Tevra runs ") +
           QStringLiteral("inside ") + h + QStringLiteral(", so enable ") + h +
           QStringLiteral(" in System Settings \u2192 ") +
           QStringLiteral("Privacy & Security \u2192 Accessibility, then fully quit and relaunch ") + h +
           QStringLiteral(". ") + QStringLiteral("Run \u201CTevra: Check macOS Permissions\u201D to retry.");
}

QByteArray ProtocolLoop::encodeLine(const QJsonObject& reply) {
    QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        bytes = QByteArrayLiteral("{\"ok\":false,\"error\":\"reply_encode_failed\"}");
    bytes.append('\n');
    return bytes;
}

void ProtocolLoop::writeStdout(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, std::size_t(left));
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

void ProtocolLoop::processProtocolLine(const QByteArray& line) {
    const QString trimmed = TextRules::trimSpacesAndTabs(QString::fromUtf8(line));
    if (trimmed.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        QJsonObject reply;
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), QStringLiteral("bad_json"));
        writeLineJSON(reply);
        return;
    }
    writeLineJSON(m_dispatcher.handle(doc.object()));
}

void ProtocolLoop::run() {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &capacity, stdin)) >= 0) {
        QByteArray line(buffer, n);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        processProtocolLine(line);
    }
    std::free(buffer);
}

} // namespace tevra
