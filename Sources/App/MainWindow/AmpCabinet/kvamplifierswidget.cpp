/*
 * Fills the shared picker with the catalogue's amplifiers as 143 x 49 thumbnails. "Close" only
 * hides the picker, while "Delete" hides it and then emits ampDeleted.
 */
#include "kvamplifierswidget.h"

#include <QListWidget>
#include <QPushButton>

KVAmplifiersWidget::KVAmplifiersWidget(QWidget *parent)
    : KVModelPickerWidget(tr("Amplifiers"), parent)
{
    fillModels(KVPedalInfo::instance()->ampEffects(), QSize(143, 49), &KVPedalInfo::ampThumbnailPath);
    // Four thumbnails a row, three rows for the twelve models.
    listWidget()->setFixedSize(4 * listWidget()->gridSize().width() + 24, 3 * listWidget()->gridSize().height() + 8);
    connect(addButton(tr("Close")), &QPushButton::clicked, this, &KVAmplifiersWidget::onDoneClicked);
    m_pDelete = addButton(tr("Delete"));
    connect(m_pDelete, &QPushButton::clicked, this, &KVAmplifiersWidget::onAmpDeleteClicked);
}

void KVAmplifiersWidget::setDeleteEnabled(bool bEnabled)
{
    m_pDelete->setEnabled(bEnabled);
}

void KVAmplifiersWidget::onDoneClicked()
{
    hide();
}

void KVAmplifiersWidget::onAmpDeleteClicked()
{
    // Hidden before the signal, so the popup is already gone when receivers act on it.
    hide();
    emit ampDeleted();
}
