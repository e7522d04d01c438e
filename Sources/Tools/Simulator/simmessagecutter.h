#ifndef SIMMESSAGECUTTER_H
#define SIMMESSAGECUTTER_H

#include <json/json.h>

#include <QByteArray>

// Cuts host messages (JSON arrays) out of the incoming payload stream. Strings are
// honoured, so brackets inside them do not count. A block write ["wf", id, address,
// count, "<raw>"] carries count raw bytes of any value after the opening quote of its
// element 4 (an odd count may be followed by one filler byte, as bytes travel in
// pairs); it is cut by that count, and element 4 becomes a string of exactly the bytes
// between the quotes. Bytes before a "[" are dropped.
class SimMessageCutter
{
public:
    void feed(const QByteArray &bytes);
    // The next complete message; false when none is complete yet. Text that is not
    // valid JSON is dropped (counted in malformedCount()).
    bool next(Json::Value &message);
    bool hasPartial() const { return !m_buffer.isEmpty(); }
    void clear() { m_buffer.clear(); }
    int malformedCount() const { return m_iMalformed; }

private:
    enum class Cut { Incomplete, Message, Malformed };
    Cut cutBlockWrite(Json::Value &message, int &iLength) const;
    Cut cutJson(Json::Value &message, int &iLength) const;

    QByteArray m_buffer;
    int m_iMalformed = 0;
};

#endif // SIMMESSAGECUTTER_H
