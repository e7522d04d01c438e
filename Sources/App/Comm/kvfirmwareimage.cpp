/*
 * Checks and builds firmware images made of a big-endian header word followed by address, length
 * and data sections; validate walks the sections from offset 4 and, when asked, reports each
 * section's address, length and data offset.
 */
#include "kvfirmwareimage.h"

namespace {

constexpr int WordSize = 4;
constexpr int SectionHeaderSize = 8;

// Stores the reason when the caller asked for one and returns false, so each check ends validate
// in one statement.
bool fail(QString *pStrError, const QString &strReason)
{
    if (pStrError)
        *pStrError = strReason;
    return false;
}

} // namespace

// Bytes 12 34 56 78 read as 0x12345678; the caller must keep iOffset + 4 within data.
quint32 KVFirmwareImage::readWord(const QByteArray &data, int iOffset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData()) + iOffset;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void KVFirmwareImage::appendWord(QByteArray &data, quint32 uWord)
{
    data.append(char(uWord >> 24)).append(char(uWord >> 16)).append(char(uWord >> 8)).append(char(uWord));
}

bool KVFirmwareImage::validate(const QByteArray &image, QString *pStrError, QVector<stFirmwareSection> *pSections)
{
    if (pSections)
        pSections->clear();
    const qint64 iSize = image.size();
    if (iSize < WordSize + SectionHeaderSize)
        return fail(pStrError, QStringLiteral("image of %1 bytes holds no section").arg(iSize));

    // The header word is skipped unchecked. A 28-byte image whose section at offset 4 claims 16
    // bytes ends exactly at 28 and passes; a claim of 20 fails with 16 remaining, and 1 to 7
    // trailing bytes fail as a cut-off header.
    qint64 iPosition = WordSize;
    while (iPosition < iSize) {
        if (iSize - iPosition < SectionHeaderSize)
            return fail(pStrError, QStringLiteral("section header at offset %1 is cut off").arg(iPosition));
        stFirmwareSection section;
        section.uAddress = readWord(image, int(iPosition));
        section.uLength = readWord(image, int(iPosition) + WordSize);
        iPosition += SectionHeaderSize;
        // Compared in 64 bits, so a 32-bit length near 0xFFFFFFFF cannot wrap.
        if (qint64(section.uLength) > iSize - iPosition)
            return fail(pStrError, QStringLiteral("section at offset %1 claims %2 bytes, %3 remain")
                                       .arg(iPosition - SectionHeaderSize)
                                       .arg(section.uLength)
                                       .arg(iSize - iPosition));
        // An empty section would make the flasher complete an image it never wrote.
        if (section.uLength == 0)
            return fail(pStrError, QStringLiteral("section at offset %1 is empty").arg(iPosition - SectionHeaderSize));
        section.iDataOffset = int(iPosition);
        iPosition += section.uLength;
        if (pSections)
            pSections->append(section);
    }
    if (pStrError)
        pStrError->clear();
    return true;
}

QByteArray KVFirmwareImage::build(quint32 uHeader, const QVector<QPair<quint32, QByteArray>> &sections)
{
    QByteArray image;
    appendWord(image, uHeader);
    // Sections are written in the given order, each length taken from its data array.
    for (const auto &section : sections) {
        appendWord(image, section.first);
        appendWord(image, quint32(section.second.size()));
        image.append(section.second);
    }
    return image;
}
