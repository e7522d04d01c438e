/*
 * A popup frame that lists models as thumbnails in a wrapping icon grid, with a title above and a
 * right-aligned row of buttons below. A subclass calls fillModels with a catalogue list and a
 * thumbnail path function, then addButton for each of its buttons. popUpAbove marks the current
 * model, sizes the popup to the editor's window and shows it centred above an anchor point.
 * Clicking or activating an item hides the popup and emits modelChosen with the model at the index
 * stored in the item.
 */
#include "kvmodelpickerwidget.h"

#include "kvpixmapstore.h"

#include <QGuiApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

KVModelPickerWidget::KVModelPickerWidget(const QString &strTitle, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("KVAmpCabinetWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(strTitle);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 8, 10, 10);
    pLayout->setSpacing(8);
    auto *pTitle = new QLabel(strTitle, this);
    pLayout->addWidget(pTitle);

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("KVPedalGroupListWidget"));
    m_pList->setAccessibleName(strTitle);
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setFlow(QListView::LeftToRight);
    m_pList->setWrapping(true);
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setMovement(QListView::Static);
    m_pList->setSpacing(4);
    m_pList->setWordWrap(true);
    QFont listFont = m_pList->font();
    listFont.setPixelSize(12);
    m_pList->setFont(listFont);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setDragEnabled(false);
    pLayout->addWidget(m_pList, 1);
    connect(m_pList, &QListWidget::itemClicked, this, &KVModelPickerWidget::onItemClicked);
    connect(m_pList, &QListWidget::itemActivated, this, &KVModelPickerWidget::onItemClicked);

    m_pButtons = new QHBoxLayout;
    // The stretch, added first, pushes every later button to the right.
    m_pButtons->addStretch(1);
    pLayout->addLayout(m_pButtons);
}

void KVModelPickerWidget::fillModels(const KVPedalList &models, const QSize &thumbSize,
                                     QString (*pThumbPath)(const QString &))
{
    m_models = models;
    m_pList->clear();
    m_pList->setIconSize(thumbSize);
    // Names may take two lines under the thumbnail.
    const QSize cell(qMax(thumbSize.width(), 96) + 12, thumbSize.height() + 2 * m_pList->fontMetrics().height() + 12);
    m_pList->setGridSize(cell);
    for (int i = 0; i < models.size(); ++i) {
        const stAmpPedalData &model = *models.at(i);
        auto *pItem = new QListWidgetItem(QIcon(KVPixmapStore::pixmap(pThumbPath(model.thumb))), model.displayName, m_pList);
        // Items carry their index into m_models, and the list and m_models are replaced together,
        // so the index stays valid.
        pItem->setData(Qt::UserRole, i);
        pItem->setData(Qt::AccessibleTextRole, model.displayName);
        pItem->setToolTip(model.displayName);
        pItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        pItem->setSizeHint(cell);
    }
}

QPushButton *KVModelPickerWidget::addButton(const QString &strText)
{
    auto *pButton = new QPushButton(strText, this);
    pButton->setObjectName(QStringLiteral("KVStorePresetButton"));
    pButton->setAccessibleName(strText);
    pButton->setFocusPolicy(Qt::StrongFocus);
    m_pButtons->addWidget(pButton);
    return pButton;
}

void KVModelPickerWidget::popUpAbove(const QPoint &globalBottomCentre, const QString &strCurrentAddress)
{
    // Selects the item whose model address matches; with no match, nothing is selected.
    for (int i = 0; i < m_pList->count(); ++i) {
        QListWidgetItem *pItem = m_pList->item(i);
        const int iModel = pItem->data(Qt::UserRole).toInt();
        pItem->setSelected(m_models.at(iModel)->address == strCurrentAddress);
    }
    // Inside the editor's window, not just on the screen: as many columns as fit in it,
    // the rows below them scrolling when the window is not tall enough.
    QRect bounds;
    // Without a parent, the bounds are the available screen geometry under the anchor; with
    // neither a parent nor a screen they stay invalid, and sizeHint and the unclamped place are
    // used.
    if (parentWidget()) {
        const QWidget *pWindow = parentWidget()->window();
        bounds = QRect(pWindow->mapToGlobal(QPoint(0, 0)), pWindow->size()).adjusted(8, 8, -8, -8);
    } else if (const QScreen *pScreen = QGuiApplication::screenAt(globalBottomCentre)) {
        bounds = pScreen->availableGeometry();
    }
    adjustSize();
    QSize size = sizeHint();
    const QSize cell = m_pList->gridSize();
    if (bounds.isValid() && cell.isValid() && m_pList->count() > 0) {
        const QMargins margins = layout()->contentsMargins();
        // The horizontal extras besides the cells: margins, list frame, scroll bar, spacing and 4
        // pixels.
        const int iChrome = margins.left() + margins.right() + 2 * m_pList->frameWidth() +
                            m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * m_pList->spacing() + 4;
        // Columns are as many cells as fit, clamped between 1 and the smaller of the count and 6.
        // For example, a width of 700 with 60 of extras and 163-pixel cells gives 3 columns, so 12
        // models take 4 rows.
        const int iColumns = qBound(1, (bounds.width() - iChrome) / (cell.width() + 2 * m_pList->spacing()),
                                    qMax(1, qMin(m_pList->count(), 6)));
        const int iRows = (m_pList->count() + iColumns - 1) / iColumns;
        const int iListHeight = iRows * (cell.height() + 2 * m_pList->spacing()) + 2 * m_pList->frameWidth() + 4;
        // The title and the button row at their own heights; the list takes the rest.
        auto *pLayout = static_cast<QBoxLayout *>(layout());
        // Item 0 is the title and item 2 the button row, in the order the constructor added them;
        // item 1 is the list.
        const int iOther = pLayout->itemAt(0)->sizeHint().height() + pLayout->itemAt(2)->sizeHint().height() +
                           margins.top() + margins.bottom() + 2 * pLayout->spacing();
        size = QSize(iColumns * (cell.width() + 2 * m_pList->spacing()) + iChrome,
                     qMin(bounds.height(), iListHeight + qMax(0, iOther)));
        size = size.boundedTo(bounds.size());
    }
    resize(size);
    // Centred on the anchor, with the popup's bottom edge at the anchor.
    QRect place(QPoint(globalBottomCentre.x() - width() / 2, globalBottomCentre.y() - height()), size);
    if (bounds.isValid()) {
        // Below the anchor when there is no room above it.
        if (place.top() < bounds.top())
            place.moveTop(globalBottomCentre.y());
        // If the popup is wider than the bounds, qMax keeps the upper limit from falling below
        // bounds.left(), so the popup is pinned to the left edge.
        place.moveLeft(qBound(bounds.left(), place.left(), qMax(bounds.left(), bounds.right() - place.width() + 1)));
        place.moveTop(qBound(bounds.top(), place.top(), qMax(bounds.top(), bounds.bottom() - place.height() + 1)));
    }
    move(place.topLeft());
    show();
    raise();
}

void KVModelPickerWidget::onItemClicked(QListWidgetItem *pItem)
{
    // A null item, or an index outside m_models, is ignored.
    const int iModel = pItem ? pItem->data(Qt::UserRole).toInt() : -1;
    if (iModel < 0 || iModel >= m_models.size())
        return;
    hide();
    emit modelChosen(m_models.at(iModel));
}
