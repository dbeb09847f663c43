#pragma once

#include "LinkTarget.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace tevra {

// A text with runs of inline attributes: what the markdown views draw. Adjacent runs
// always differ in their attributes.
class StyledText {
public:
    enum Flag : unsigned {
        emphasized = 1u << 0,
        stronglyEmphasized = 1u << 1,
        code = 1u << 2,
        strikethrough = 1u << 3,
    };

    enum class Font { body, monospacedBody };

    struct Attributes {
        unsigned flags = 0; // the inline presentation of the source
        LinkTarget link;
        QString linkTitle;
        Font font = Font::body;
        double secondaryBackgroundOpacity = 0; // 0: no background
        bool operator==(const Attributes&) const = default;
    };

    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        Attributes attributes;
        bool operator==(const Run&) const = default;
    };

    StyledText() = default;
    explicit StyledText(const QString& plain);
    // Text and runs built elsewhere: the runs must cover the text in order, and adjacent
    // runs must differ in their attributes.
    StyledText(QString text, QList<Run> runs) : m_text(std::move(text)), m_runs(std::move(runs)) {}

    const QString& text() const { return m_text; }
    const QList<Run>& runs() const { return m_runs; }
    bool isEmpty() const { return m_text.isEmpty(); }

    void append(QStringView text, const Attributes& attributes);
    // More text in the style of the last run; there must be one.
    void appendToLastRun(QStringView text) {
        m_runs.back().length += text.size();
        m_text += text;
    }
    void insert(qsizetype at, const QString& text, const Attributes& attributes);

    // Changes the attributes of [start, start + length) through `change`.
    template <typename Change> void modify(qsizetype start, qsizetype length, Change change) {
        if (length <= 0)
            return;
        const qsizetype first = splitAt(start);
        const qsizetype last = splitAt(start + length);
        for (qsizetype i = first; i < last; ++i)
            change(m_runs[i].attributes);
        coalesce(first > 0 ? first - 1 : 0, std::min<qsizetype>(last + 1, m_runs.size()));
    }

    // Changes every run through `change` where the change cannot make two adjacent runs
    // alike (it depends only on attributes that already tell them apart), so nothing is
    // merged afterwards.
    template <typename Change> void restyleRuns(Change change) {
        for (Run& run : m_runs)
            change(run);
    }

    void reserve(qsizetype size, qsizetype runs) {
        m_text.reserve(size);
        m_runs.reserve(runs);
    }

    void setLink(qsizetype start, qsizetype length, const QUrl& link) {
        modify(start, length, [&](Attributes& a) { a.link = link; });
    }

    bool operator==(const StyledText&) const = default;

private:
    // The index of the run that starts at `at`, splitting a run when needed; the run
    // count when `at` is the end.
    qsizetype splitAt(qsizetype at);
    void coalesce(qsizetype from, qsizetype to);

    QString m_text;
    QList<Run> m_runs;
};

} // namespace tevra

// Runs hold only implicitly shared Qt values: they may be moved in memory as bytes, which
// spares the run list element-wise moves when it grows.
Q_DECLARE_TYPEINFO(tevra::StyledText::Attributes, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(tevra::StyledText::Run, Q_RELOCATABLE_TYPE);
