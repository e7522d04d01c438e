#include "kvpedalgroupwidget.h"

#include "kvpedalinfo.h"
#include "kvpixmapstore.h"

KVPedalGroupWidget::KVPedalGroupWidget(int iEffectType, QWidget *parent)
    : QListWidget(parent)
    , m_iEffectType(iEffectType)
{
    setObjectName(QStringLiteral("KVPedalGroupListWidget"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setIconSize(QSize(55, 91));
    setGridSize(QSize(104, 134));
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    QFont captionFont = font();
    captionFont.setPixelSize(10);
    setFont(captionFont);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(134 + 16);
    setAccessibleName(KVPedalInfo::familyName(iEffectType));
    for (const QSharedPointer<stAmpPedalData> &pModel : KVPedalInfo::instance()->effectsOfType(iEffectType)) {
        m_models.append(pModel);
        const QPixmap thumbnail = KVPixmapStore::pixmap(KVPedalInfo::pedalThumbnailPath(pModel->thumb));
        auto *pItem = new QListWidgetItem(QIcon(thumbnail), pModel->displayName, this);
        pItem->setToolTip(pModel->displayName);
        pItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *pItem) {
        const KVComponentPtr pModel = model(row(pItem));
        if (pModel)
            emit modelChosen(pModel);
    });
}

KVComponentPtr KVPedalGroupWidget::model(int iRow) const
{
    return iRow >= 0 && iRow < m_models.size() ? m_models.at(iRow) : KVComponentPtr();
}
