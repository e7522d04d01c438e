#ifndef KVARTWORKICON_H
#define KVARTWORKICON_H

#include <QByteArray>
#include <QImage>
#include <QString>

// The application icon for the desktop: one drawing on a 256 x 256 grid, written both as
// SVG (the scalable icon) and as a PNG of any size, so the two never differ.
class KVArtworkIcon
{
public:
    static QByteArray svg();
    static QImage image(int iSize);
    /// Writes NAME.svg and NAME.png (256 px) into strDir; false with the reason otherwise.
    static bool write(const QString &strDir, const QString &strName, QString *pError);
};

#endif // KVARTWORKICON_H
