#ifndef KVPIXMAPSTORE_H
#define KVPIXMAPSTORE_H

#include <QPixmap>
#include <QSize>
#include <QString>

// One decoded copy of every image of the editor, keyed by resource path (and by size for
// scaled copies), so that rebuilding the board never decodes a film strip again.
// GUI thread only: it sits on QPixmapCache.
class KVPixmapStore
{
public:
    /// The image at strPath; a null pixmap when the resource is missing.
    static QPixmap pixmap(const QString &strPath);
    /// The image scaled (smoothly, ignoring its aspect) to size; cached per size.
    static QPixmap pixmap(const QString &strPath, const QSize &size);

private:
    KVPixmapStore() = delete;
};

#endif // KVPIXMAPSTORE_H
