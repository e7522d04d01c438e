#ifndef KVFIRMWAREIMAGE_H
#define KVFIRMWAREIMAGE_H

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// One section of a ".VtxBin" image: where it goes in the unit and where its data
// lies in the file.
struct stFirmwareSection
{
    quint32 uAddress = 0;
    quint32 uLength = 0;
    int iDataOffset = 0; ///< offset of the first data byte in the file
};

// The ".VtxBin" layout, all words big-endian: a header word, then sections of
// address, length and data until the end of the file.
class KVFirmwareImage
{
public:
    // True when the file holds at least one section, every section holds data, and
    // the sections tile the file exactly after the header word. The flasher refuses
    // anything else before it talks to the unit, so a truncated, padded or empty
    // download never leaves the unit with half an image.
    static bool validate(const QByteArray &image, QString *pStrError = nullptr,
                         QVector<stFirmwareSection> *pSections = nullptr);

    static QByteArray build(quint32 uHeader, const QVector<QPair<quint32, QByteArray>> &sections);

    static quint32 readWord(const QByteArray &data, int iOffset);
    static void appendWord(QByteArray &data, quint32 uWord);
};

#endif // KVFIRMWAREIMAGE_H
