// Raw bytes from the unit, in reads of varying size: the parser must never read past
// what it was given, and whatever it hands on or answers must be well formed.
#include "fuzzquiet.h"
#include "iaplink.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    if (size == 0)
        return 0;
    IapLink *link = IapLink::instance();
    link->resetForTest();

    // The first byte picks the read size, so frames also arrive split.
    const int chunk = 1 + data[0] % 64;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    for (int at = 0; at < length; at += chunk)
        link->feedReceived(bytes + at, qMin(chunk, length - at));

    // Payload is never more than was fed (each frame costs at least ten header bytes).
    char buffer[512];
    int payload = 0;
    while (int taken = link->takeReceivedPayload(buffer, sizeof buffer))
        payload += taken;
    if (payload > length)
        abort();

    // Everything queued for the unit is acknowledgements: 55 06 00 02 id id 00 42 sum.
    while (int frame = link->takeNextFrame(buffer, sizeof buffer)) {
        if (frame != IapLink::AckFrameLength || quint8(buffer[0]) != 0x55 || buffer[3] != 0x02
            || IapLink::checksum(buffer + 1, 7) != quint8(buffer[8]))
            abort();
    }
    if (link->hasUnackedFrame())
        abort();
    return 0;
}
