/*
 * Turns the bytes of standard input into requests and sends one reply line for each. The read loop
 * feeds raw chunks to a line reader, whose callback trims and parses a line and hands the object
 * to the dispatcher. Replies leave through the writer given at construction, so they need not go
 * to standard output. The static helpers build the fixed replies and texts.
 */
#include "ProtocolLoop.h"

#include "LineReader.h"
#include "TextRules.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace tevra {

QString ProtocolLoop::normalizedHostAppName(const std::optional<QString>& environmentValue) {
    const QString fallback = QStringLiteral("your code editor");
    if (!environmentValue)
        return fallback;
    QString cleaned;
    // Control characters become spaces rather than vanish, so "My\tEditor" ends as "My Editor" and
    // not "MyEditor".
    for (char32_t c : environmentValue->toUcs4())
        cleaned.append(c < 0x20 || c == 0x7F ? QString(u' ') : QString::fromUcs4(&c, 1));
    const QString joined =
        cleaned
            .split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                   Qt::SkipEmptyParts)
            .join(u' ');
    // A value of nothing but blanks and control characters counts as unset.
    if (joined.isEmpty())
        return fallback;
    return TextRules::firstGraphemes(joined, 120);
}

QString ProtocolLoop::accessibilityMessage(const QString& h) {
    // Linux has no per-program permission to grant: control works where the display opens
    // and the accessibility bus answers, so the message says how to get both.
    return QStringLiteral("Mouse/keyboard control needs the X display and the desktop\u2019s accessibility "
                          "bus (AT-SPI). Tevra runs inside ") +
           h + QStringLiteral(", so start ") + h +
           QStringLiteral(" in a desktop session that has both (DISPLAY set, accessibility support turned "
                          "on in the desktop\u2019s settings), then fully quit and relaunch ") +
           h + QStringLiteral(".");
}

QJsonObject ProtocolLoop::badJson() {
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), false);
    reply.insert(QStringLiteral("error"), QStringLiteral("bad_json"));
    return reply;
}

QByteArray ProtocolLoop::encodeLine(const QJsonObject& reply) {
    QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        bytes = QByteArrayLiteral("{\"ok\":false,\"error\":\"reply_encode_failed\"}");
    // Compact JSON escapes line feeds inside strings, so this is the only one and marks the end of
    // the reply.
    bytes.append('\n');
    return bytes;
}

void ProtocolLoop::writeStdout(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A pipe may take only part of the bytes, so the loop goes on from the first unwritten
        // one.
        const ssize_t n = ::write(STDOUT_FILENO, data, std::size_t(left));
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

void ProtocolLoop::processProtocolLine(const QByteArray& line) {
    const QString trimmed = TextRules::trimSpacesAndTabs(QString::fromUtf8(line));
    // A blank line gets no reply at all, not even an error.
    if (trimmed.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    // Valid JSON that is not an object, such as [1], is refused like a syntax error.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        writeLineJSON(badJson());
        return;
    }
    writeLineJSON(m_dispatcher.handle(doc.object()));
}

void ProtocolLoop::run() {
    LineReader reader([this](const QByteArray& line) { processProtocolLine(line); },
                      [this] { writeLineJSON(badJson()); });
    std::vector<char> buffer(64 * 1024);
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        // A signal can interrupt the read before any data came; that is not the end of input.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reader.feed(buffer.data(), n);
    }
    // Called once input has ended, so the reader can deal with a last line that had no line feed.
    reader.finish();
}

} // namespace tevra
