/*
 * Loads images through QPixmapCache, keyed by path for originals and by path plus "@WxH" for
 * scaled copies. The cache limit is raised once, on the first call.
 */
#include "kvpixmapstore.h"

#include <QPixmapCache>

namespace {

void ensureCacheLimit()
{
    // Film strips of 99 frames take close to a megabyte each; Qt's default 10 MB would
    // let a full board push them out again.
    static const bool s_bDone = [] {
        // The limit is in kilobytes, so this ensures at least 64 MB and never lowers a larger
        // limit already set.
        QPixmapCache::setCacheLimit(qMax(QPixmapCache::cacheLimit(), 64 * 1024));
        return true;
    }();
    Q_UNUSED(s_bDone);
}

} // namespace

QPixmap KVPixmapStore::pixmap(const QString &strPath)
{
    ensureCacheLimit();
    QPixmap image;
    // An empty path returns a null pixmap without touching the cache; a failed load is not cached,
    // so it is tried again on the next call.
    if (strPath.isEmpty() || QPixmapCache::find(strPath, &image))
        return image;
    if (image.load(strPath))
        QPixmapCache::insert(strPath, image);
    return image;
}

QPixmap KVPixmapStore::pixmap(const QString &strPath, const QSize &size)
{
    const QPixmap original = pixmap(strPath);
    // A null original, an exact size match or an empty size returns the original with no new cache
    // entry; otherwise "a.png" at 30×20 is cached as "a.png@30x20".
    if (original.isNull() || original.size() == size || size.isEmpty())
        return original;
    const QString strKey = strPath + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                           QString::number(size.height());
    QPixmap image;
    if (QPixmapCache::find(strKey, &image))
        return image;
    image = original.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(strKey, image);
    return image;
}
