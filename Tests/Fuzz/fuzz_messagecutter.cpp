// Arbitrary payload text from the unit, correctly framed: the channel must cut, parse
// and route it without crashing, and no request may be answered twice.
#include "fuzzquiet.h"
#include "iapframes.h"
#include "iaplink.h"
#include "messagechannel.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray g_inbound;
int g_iReadSize = 61;
int g_answers[4];

void count(std::unique_ptr<Json::Value>, void *context)
{
    if (++*static_cast<int *>(context) > 1)
        abort();
}

// How many messages the cutter can find in payload: a "[" outside any message opens one,
// the "]" that brings the depth back to 0 closes it, and brackets inside strings do not
// count. Each pass of the serial loop cuts at most one, so this bounds the passes needed;
// the number of "]" in the text, used before, was often ten times more (every pass also
// pays for locks and the expiry walk), which kept the target near 1,500 inputs a second.
// Left out of the coverage: its branches are the harness's, not the cutter's.
__attribute__((no_sanitize("coverage"))) int completeMessages(const QByteArray &payload)
{
    int iCount = 0;
    int iDepth = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (const char c : payload) {
        if (iDepth == 0) {
            if (c == '[') {
                iDepth = 1;
                bInString = false;
                bEscaped = false;
            }
        } else if (bInString) {
            if (bEscaped)
                bEscaped = false;
            else if (c == '\\')
                bEscaped = true;
            else if (c == '"')
                bInString = false;
        } else if (c == '"') {
            bInString = true;
        } else if (c == '[') {
            ++iDepth;
        } else if (c == ']' && --iDepth == 0) {
            ++iCount;
        }
    }
    return iCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    if (size == 0)
        return 0;
    MessageChannel *channel = MessageChannel::instance();
    channel->resetForTest();
    MessageChannel::PortIo io;
    io.isOpen = [] { return true; };
    // Reads of g_iReadSize bytes until a frame is complete: the cutter sees nothing new in
    // a pass whose reads end inside a frame, and such passes cost the target most of its time.
    io.read = [] {
        IapLink *link = IapLink::instance();
        int iFed = 0;
        while (iFed < g_inbound.size() && !link->hasReceivedPayload()) {
            const int iBytes = qMin(g_iReadSize, g_inbound.size() - iFed);
            link->feedReceived(g_inbound.constData() + iFed, iBytes);
            iFed += iBytes;
        }
        g_inbound.remove(0, iFed);
        return iFed;
    };
    io.write = [](const char *, int) {};
    channel->setPortIo(io);
    channel->setEventHandler([channel](int event) {
        if (event == NotificationQueued)
            channel->takeNotification();
        else if (event == MessageQueued)
            channel->takeUnsolicited();
    });

    // Requests 0 to 3 wait, so replies in the input can find them.
    for (int &answers : g_answers) {
        answers = 0;
        Json::Value message(Json::arrayValue);
        message.append("rp");
        message.append(0);
        message.append("STATE");
        channel->sendRequest(message, &answers, count, 60.0f);
    }

    // The first byte picks the read size, so messages arrive cut at every place; 61 bytes
    // is what a 10 ms wait collects at 57600 baud, a burst after a longer wait brings more.
    g_iReadSize = 1 + data[0] % 512;
    quint16 frameId = 0;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), int(size - 1));
    g_inbound = IapFrames::dataFrames(payload, frameId);
    // One message per pass: enough passes for every message, and for every frame.
    const int frames = (payload.size() + IapLink::MaxFramePayload - 1) / IapLink::MaxFramePayload;
    const int passes = completeMessages(payload) + frames + 4;
    for (int pass = 0; pass < passes; ++pass)
        channel->pollReceive();

    channel->resetForTest();
    return 0;
}
