/*
 * Fills the shared picker with the catalogue's cabinets as 80 x 80 thumbnails, adding only a
 * "Close" button that hides it.
 */
#include "kvcabinetswidget.h"

#include <QListWidget>
#include <QPushButton>

KVCabinetsWidget::KVCabinetsWidget(QWidget *parent)
    : KVModelPickerWidget(tr("Cabinets"), parent)
{
    fillModels(KVPedalInfo::instance()->cabinetEffects(), QSize(80, 80), &KVPedalInfo::cabinetThumbnailPath);
    // Six thumbnails a row, two rows for the twelve models.
    listWidget()->setFixedSize(6 * listWidget()->gridSize().width() + 24, 2 * listWidget()->gridSize().height() + 8);
    connect(addButton(tr("Close")), &QPushButton::clicked, this, &KVCabinetsWidget::onDoneClicked);
}

void KVCabinetsWidget::onDoneClicked()
{
    hide();
}
