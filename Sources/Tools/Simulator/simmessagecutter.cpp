/*
 * Buffers incoming payload bytes and cuts them into JSON-array messages one at a time. next()
 * first drops everything before the first "[", then picks a cutter: a block write (starting ["wf")
 * is cut by the byte count in its header, because its element 4 holds raw bytes, and any other
 * message is cut by bracket depth with strings honoured. Both cutters only read the buffer and
 * report how many bytes the message took. next() removes those bytes, or on malformed text removes
 * at least one byte and tries again.
 */
#include "simmessagecutter.h"

#include <memory>

namespace {

const QByteArray kBlockWriteStart = QByteArrayLiteral("[\"wf\"");
// A block is at most a few KiB; a larger count means the header is not one.
constexpr qint64 kMaxBlockBytes = 1 << 20;

// Parses the range [pBegin, pEnd) with jsoncpp and reports only success; the error text is
// discarded.
bool parseJson(const char *pBegin, const char *pEnd, Json::Value &value)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(pBegin, pEnd, &value, &errors);
}

} // namespace

void SimMessageCutter::feed(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

bool SimMessageCutter::next(Json::Value &message)
{
    while (true) {
        // Nothing before the first "[" can start a message; with no "[" at all the whole buffer
        // goes, so stray bytes never pile up.
        const int iStart = m_buffer.indexOf('[');
        if (iStart < 0) {
            m_buffer.clear();
            return false;
        }
        m_buffer.remove(0, iStart);

        int iLength = 0;
        Cut cut;
        if (m_buffer.startsWith(kBlockWriteStart))
            cut = cutBlockWrite(message, iLength);
        else if (kBlockWriteStart.startsWith(m_buffer))
            cut = Cut::Incomplete; // too short to tell a block write from other messages
        else
            cut = cutJson(message, iLength);

        switch (cut) {
        case Cut::Incomplete:
            return false;
        case Cut::Message:
            m_buffer.remove(0, iLength);
            return true;
        case Cut::Malformed:
            // Drop the bad text (at least its "[") and resynchronise at the next "[".
            ++m_iMalformed;
            // Header failures in cutBlockWrite leave iLength at 0, so only the "[" is dropped and
            // the loop looks for the next one.
            m_buffer.remove(0, qMax(1, iLength));
            break;
        }
    }
}

// ["wf",id,address,count,"<count raw bytes>"]: the numbers are plain JSON, the bytes are not.
SimMessageCutter::Cut SimMessageCutter::cutBlockWrite(Json::Value &message, int &iLength) const
{
    int iCommas = 0;
    int iPos = kBlockWriteStart.size();
    // The scan stops just past the fourth comma, the one after the count; a quote or bracket
    // before it means the header is not four plain values.
    for (; iPos < m_buffer.size() && iCommas < 4; ++iPos) {
        const char c = m_buffer.at(iPos);
        if (c == ',')
            ++iCommas;
        else if (c == '"' || c == '[' || c == ']' || c == '{')
            return Cut::Malformed; // the three elements before the bytes are numbers
    }
    if (iCommas < 4)
        return Cut::Incomplete;
    while (iPos < m_buffer.size() && m_buffer.at(iPos) == ' ')
        ++iPos;
    if (iPos >= m_buffer.size())
        return Cut::Incomplete;
    if (m_buffer.at(iPos) != '"')
        return Cut::Malformed;

    Json::Value header;
    const QByteArray headerText = m_buffer.left(iPos).trimmed();
    // The header text ends with the fourth comma; swapping it for "]" turns, for example,
    // ["wf",7,256,3, into ["wf",7,256,3], a four-element array.
    const QByteArray headerArray = headerText.left(headerText.size() - 1) + ']'; // drop the last comma
    if (!parseJson(headerArray.constData(), headerArray.constData() + headerArray.size(), header)
        || !header.isArray() || header.size() != 4 || !header[3].isIntegral())
        return Cut::Malformed;
    const qint64 iCount = header[3].asInt64();
    if (iCount < 0 || iCount > kMaxBlockBytes)
        return Cut::Malformed;

    const int iData = iPos + 1;
    // Example: opening quote at 20 and count 3 give data at 21..23, and the closing quote is
    // expected at 24 with "]" at 25.
    const int iEnd = int(iData + iCount); // the closing quote
    const auto closesAt = [this](int i) { return m_buffer.at(i) == '"' && m_buffer.at(i + 1) == ']'; };
    // Two bytes past iEnd must be present before closesAt may read i + 1.
    if (m_buffer.size() < iEnd + 2)
        return Cut::Incomplete;
    // Bytes travel in pairs: an odd block may carry one filler byte after its data.
    int iRawEnd = iEnd;
    // With count 3 and no close at 24, a filler byte at 24 is allowed only because the count is
    // odd; the close must then be at 25 and 26.
    if (!closesAt(iEnd)) {
        if (iCount % 2 == 0)
            return Cut::Malformed;
        if (m_buffer.size() < iEnd + 3)
            return Cut::Incomplete;
        if (!closesAt(iEnd + 1))
            return Cut::Malformed;
        iRawEnd = iEnd + 1;
    }

    message = header;
    // Element 4 is everything between the quotes, so with a filler byte the string is one byte
    // longer than the count.
    message.append(Json::Value(m_buffer.constData() + iData, m_buffer.constData() + iRawEnd));
    // The length runs through the closing "]", so the next message starts right after it.
    iLength = iRawEnd + 2;
    return Cut::Message;
}

SimMessageCutter::Cut SimMessageCutter::cutJson(Json::Value &message, int &iLength) const
{
    int iDepth = 0;
    bool bInString = false;
    bool bEscape = false;
    // Depth counts both bracket kinds; escapes are tracked only inside strings, so in [1,"]"] the
    // quoted "]" does not close the array.
    for (int i = 0; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (bInString) {
            if (bEscape)
                bEscape = false;
            else if (c == '\\')
                bEscape = true;
            else if (c == '"')
                bInString = false;
            continue;
        }
        if (c == '"') {
            bInString = true;
        } else if (c == '[' || c == '{') {
            ++iDepth;
        } else if (c == ']' || c == '}') {
            // The first return to depth zero ends the candidate; mismatched "]" and "}" are left
            // for the parser to reject.
            if (--iDepth == 0) {
                iLength = i + 1;
                // Only the cut slice is parsed; a non-array or invalid slice is malformed with
                // iLength set, so the whole slice is dropped.
                if (!parseJson(m_buffer.constData(), m_buffer.constData() + iLength, message)
                    || !message.isArray())
                    return Cut::Malformed;
                return Cut::Message;
            }
        }
    }
    // An array not yet closed waits for more bytes.
    return Cut::Incomplete;
}
