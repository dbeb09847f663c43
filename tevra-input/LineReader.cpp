#include "LineReader.h"

#include <cstring>

namespace tevra {

void LineReader::feed(const char* data, qsizetype size) {
    while (size > 0) {
        const auto* nl = static_cast<const char*>(std::memchr(data, '\n', std::size_t(size)));
        const qsizetype take = nl ? qsizetype(nl - data) : size;
        if (!m_overlong) {
            // One byte over the limit is allowed for a "\r" that belongs to the line end.
            if (m_line.size() + take > m_max + 1) {
                m_overlong = true;
                m_line.clear();
                m_line.squeeze();
            } else {
                m_line.append(data, take);
            }
        }
        if (!nl)
            return;
        endLine();
        data += take + 1;
        size -= take + 1;
    }
}

void LineReader::endLine() {
    if (m_overlong) {
        m_overlong = false;
        m_onOverlong();
        return;
    }
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > m_max) {
        m_line.clear();
        m_onOverlong();
        return;
    }
    const QByteArray line = std::move(m_line);
    m_line = QByteArray();
    m_onLine(line);
}

void LineReader::finish() {
    if (m_overlong || !m_line.isEmpty())
        endLine();
}

} // namespace tevra
