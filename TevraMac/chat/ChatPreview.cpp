#include "ChatPreview.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace tevra {

namespace {

qsizetype graphemeCount(const QString& text, qsizetype limit, qsizetype* cutAt) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit && cutAt)
            *cutAt = finder.position();
    }
    return count;
}

} // namespace

QString ChatPreview::make(const ChatMessage& message) {
    static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    // Unicode white space (no-break and ideographic spaces too), not only ASCII.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);

    QString text = message.text;
    if (fence.isValid())
        text.replace(fence, QStringLiteral(" [code] "));
    if (link.isValid())
        text.replace(link, QStringLiteral("\\1"));
    static const QString marks = QStringLiteral("#>*_`~|");
    text.removeIf([](QChar c) { return marks.contains(c); });
    text = text.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));

    if (text.isEmpty() && !message.attachments().isEmpty()) {
        // Names are outside text too: their line breaks and runs of blanks become one blank,
        // so the preview stays one line.
        QStringList names;
        for (const ChatAttachment& a : message.attachments()) {
            const QString name = a.name.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
            if (!name.isEmpty())
                names.append(name);
        }
        text = names.join(QStringLiteral(", "));
    }
    qsizetype cut = -1;
    if (graphemeCount(text, 139, &cut) > 140)
        text = text.left(cut) + QStringLiteral("\u2026");
    if (text.isEmpty())
        return text;
    if (message.role == QStringLiteral("user"))
        return QStringLiteral("You: ") + text;
    return text;
}

} // namespace tevra
