#include "StyledText.h"

namespace tevra {

StyledText::StyledText(const QString& plain) {
    append(plain, Attributes());
}

void StyledText::append(QStringView text, const Attributes& attributes) {
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.back().attributes == attributes)
        m_runs.back().length += text.size();
    else
        m_runs.append(Run{m_text.size(), text.size(), attributes});
    m_text += text;
}

void StyledText::insert(qsizetype at, const QString& text, const Attributes& attributes) {
    if (text.isEmpty())
        return;
    at = std::clamp<qsizetype>(at, 0, m_text.size());
    const qsizetype index = splitAt(at);
    m_text.insert(at, text);
    for (qsizetype i = index; i < m_runs.size(); ++i)
        m_runs[i].start += text.size();
    m_runs.insert(index, Run{at, text.size(), attributes});
    coalesce(index > 0 ? index - 1 : 0, std::min<qsizetype>(index + 2, m_runs.size()));
}

qsizetype StyledText::splitAt(qsizetype at) {
    // Runs are sorted by start: find the last run starting at or before `at`.
    qsizetype lo = 0;
    qsizetype hi = m_runs.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (m_runs[mid].start <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return 0;
    const qsizetype i = lo - 1;
    Run& run = m_runs[i];
    if (run.start == at)
        return i;
    if (at >= run.start + run.length)
        return lo;
    Run tail{at, run.start + run.length - at, run.attributes};
    run.length = at - run.start;
    m_runs.insert(lo, tail);
    return lo;
}

void StyledText::coalesce(qsizetype from, qsizetype to) {
    for (qsizetype i = to - 1; i > from && i < m_runs.size(); --i) {
        if (m_runs[i - 1].attributes == m_runs[i].attributes) {
            m_runs[i - 1].length += m_runs[i].length;
            m_runs.removeAt(i);
        }
    }
}

} // namespace tevra
