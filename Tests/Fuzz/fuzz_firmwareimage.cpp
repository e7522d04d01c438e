// A ".VtxBin" image from a file or a download: validate() must take any bytes, and the
// sections of an image it accepts must lie inside the file and tile it exactly.
#include "kvfirmwareimage.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QVector<stFirmwareSection> sections;
    QString strError;
    if (!KVFirmwareImage::validate(image, &strError, &sections)) {
        if (strError.isEmpty())
            abort();
        return 0;
    }
    qint64 iNext = 4; // after the header word
    for (const stFirmwareSection &section : qAsConst(sections)) {
        if (section.iDataOffset != iNext + 8
            || qint64(section.iDataOffset) + section.uLength > image.size())
            abort();
        if (KVFirmwareImage::readWord(image, section.iDataOffset - 8) != section.uAddress)
            abort();
        iNext = qint64(section.iDataOffset) + section.uLength;
    }
    if (sections.isEmpty() || iNext != image.size())
        abort();
    return 0;
}
