#include "LineReader.h"

#include <QChar>
#include <QString>

#include <cstring>

namespace tevra {

namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte no sequence starts with.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

void LineReader::scanBlank(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size && m_blank; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // A "\r" counts only as the start of the line end.
        if (m_carriageReturn) {
            m_blank = false;
            break;
        }
        if (!m_partial.isEmpty() || byte >= 0x80) {
            m_partial.append(char(byte));
            const int length = sequenceLength(static_cast<unsigned char>(m_partial.front()));
            if (length == 0 || (m_partial.size() > 1 && (byte & 0xC0) != 0x80)) {
                m_blank = false;
            } else if (m_partial.size() == length) {
                const QString decoded = QString::fromUtf8(m_partial);
                m_blank = decoded.size() == 1 && decoded.front().category() == QChar::Separator_Space;
                m_partial.clear();
            }
            continue;
        }
        if (byte == '\r')
            m_carriageReturn = true;
        else if (byte != ' ' && byte != '\t')
            m_blank = false;
    }
}

void LineReader::feed(const char* data, qsizetype size) {
    while (size > 0) {
        const auto* nl = static_cast<const char*>(std::memchr(data, '\n', std::size_t(size)));
        const qsizetype take = nl ? qsizetype(nl - data) : size;
        if (!m_overlong) {
            // One byte over the limit is allowed for a "\r" that belongs to the line end.
            if (m_line.size() + take > m_max + 1) {
                m_overlong = true;
                scanBlank(m_line.constData(), m_line.size());
                m_line.clear();
                m_line.squeeze();
                scanBlank(data, take);
            } else {
                m_line.append(data, take);
            }
        } else {
            scanBlank(data, take);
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
        const bool blank = m_blank && m_partial.isEmpty();
        m_overlong = false;
        m_blank = true;
        m_carriageReturn = false;
        m_partial.clear();
        if (!blank)
            m_onOverlong();
        return;
    }
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > m_max) {
        // Over the limit only by a "\r" that was not the line end.
        scanBlank(m_line.constData(), m_line.size());
        m_line.clear();
        m_overlong = true;
        endLine();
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
