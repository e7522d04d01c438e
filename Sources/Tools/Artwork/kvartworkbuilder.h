#ifndef KVARTWORKBUILDER_H
#define KVARTWORKBUILDER_H

#include "kvpedalinfo.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Draws the images of the resource file into a folder and writes the .qrc that packs them
// with the hand-written resources (catalogue, style sheet, about text).
class KVArtworkBuilder
{
public:
    explicit KVArtworkBuilder(const QString &strSourceDir);

    bool loadCatalogue();
    bool drawAll(const QString &strOutputDir, const QString &strConvertTool);
    bool writeContactSheet(const QString &strFile);
    QString errorString() const { return m_strError; }

private:
    // Every image keyed by its resource path below ":/".
    QList<QPair<QString, QImage>> images() const;
    bool writeBusyAnimation(const QString &strOutputDir, const QString &strConvertTool);
    bool writeQrc(const QString &strOutputDir, const QStringList &drawnFiles);

    QString m_strSourceDir; ///< the Resources folder of the source tree
    QString m_strError;
    KVPedalInfo m_catalogue;
};

#endif // KVARTWORKBUILDER_H
