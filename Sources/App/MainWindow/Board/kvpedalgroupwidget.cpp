/*
 * One catalogue family shown as a single sideways-scrolling row of thumbnails. The models are
 * copied into m_models in the same order as the items, so a row number maps straight to its model.
 * The three mouse handlers split a gesture into a click or a drag. A press on an item remembers
 * its row. Moving past the drag distance starts one drag and swallows the rest of the gesture. A
 * plain release falls through to QListWidget, whose itemClicked then emits modelChosen.
 */
#include "kvpedalgroupwidget.h"

#include "kvpedalinfo.h"
#include "kvpixmapstore.h"
#include "pedallayout.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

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
    // Fixed to one grid row (134) plus 16 px; with wrapping off and the vertical bar off, the
    // models stay in one row scrolled sideways.
    setFixedHeight(134 + 16);
    setAccessibleName(KVPedalInfo::familyName(iEffectType));
    for (const QSharedPointer<stAmpPedalData> &pModel : KVPedalInfo::instance()->effectsOfType(iEffectType)) {
        // Appended in step with the item below, so item row i and m_models[i] always name the same
        // model.
        m_models.append(pModel);
        const QPixmap thumbnail = KVPixmapStore::pixmap(KVPedalInfo::pedalThumbnailPath(pModel->thumb));
        auto *pItem = new QListWidgetItem(QIcon(thumbnail), pModel->displayName, this);
        pItem->setToolTip(pModel->displayName);
        pItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // row() gives -1 for an item outside this list, and model() turns that into a null pointer, so
    // no signal is sent.
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *pItem) {
        const KVComponentPtr pModel = model(row(pItem));
        if (pModel)
            emit modelChosen(pModel);
    });
}

KVComponentPtr KVPedalGroupWidget::model(int iRow) const
{
    // Any row outside 0..size-1, including -1, yields a null pointer rather than an out-of-range
    // read.
    return iRow >= 0 && iRow < m_models.size() ? m_models.at(iRow) : KVComponentPtr();
}

void KVPedalGroupWidget::mousePressEvent(QMouseEvent *event)
{
    m_bDragged = false;
    QListWidgetItem *pItem = itemAt(event->pos());
    // Only a left press on an item can start a drag; a press elsewhere or with another button
    // stores -1, which disables the drag test in mouseMoveEvent.
    m_iPressedRow = event->button() == Qt::LeftButton && pItem ? row(pItem) : -1;
    m_pressPosition = event->pos();
    QListWidget::mousePressEvent(event);
}

void KVPedalGroupWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The distance test uses the Manhattan length against the platform's drag distance, so small
    // jitters during a click stay a click.
    if (m_iPressedRow >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->pos() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        const int iRow = m_iPressedRow;
        // The row is cleared before the drag runs, so later moves in the same press cannot start a
        // second drag.
        m_iPressedRow = -1;
        m_bDragged = true;
        startModelDrag(iRow);
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void KVPedalGroupWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_iPressedRow = -1;
    // Swallowing the release keeps QListWidget from emitting itemClicked, which would otherwise
    // also choose the dragged model.
    if (m_bDragged) {
        // The drag ended the gesture: this release chooses nothing.
        m_bDragged = false;
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void KVPedalGroupWidget::startModelDrag(int iRow)
{
    const KVComponentPtr pModel = model(iRow);
    if (!pModel)
        return;
    auto *pMime = new QMimeData;
    // The payload is the model's address as UTF-8 under the list widget's new-pedal format, which
    // is what the chain reads to insert the model.
    pMime->setData(PedalsListWidget::newPedalFormat(), pModel->address.toUtf8());
    auto *pDrag = new QDrag(this);
    pDrag->setMimeData(pMime);
    const QPixmap thumbnail = KVPixmapStore::pixmap(KVPedalInfo::pedalThumbnailPath(pModel->thumb),
                                                    QSize(PedalWidget::kPedalWidth, PedalWidget::kPedalHeight));
    pDrag->setPixmap(thumbnail);
    // The hot spot is the centre of the thumbnail, drawn at a chain pedal's size, so the pointer
    // holds the pedal by its middle.
    pDrag->setHotSpot(QPoint(thumbnail.width() / 2, thumbnail.height() / 2));
    PedalLayout::runDrag(pDrag);
}
