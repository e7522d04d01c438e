/*
 * Builds the Store New form: a name field under the preset name rule and a list of the cached user
 * slots. OK is enabled only when there is a name and a slot. Accepting asks once more, naming the
 * preset in the slot that will be replaced. Only a Yes sends storeAsNew to the session and closes
 * the dialog; a No leaves the form open for another choice.
 */
#include "kvsavenewdialog.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvlineeditwidget.h"
#include "kvtrace.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

KVSaveNewDialog::KVSaveNewDialog(const QString &strPresetName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KVSaveNewDialog"));
    setWindowTitle(QStringLiteral("Store New"));
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 10, 10, 10);
    auto *pForm = new QFormLayout;
    pForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);

    m_pNameEdit = new QLineEdit(this);
    m_pNameEdit->setObjectName(QStringLiteral("KVSaveNewNameEdit"));
    m_pNameEdit->setMaximumWidth(140);
    m_pNameEdit->setMinimumWidth(140);
    KVLineEditWidget::applyNameRule(m_pNameEdit, kNameLength);
    // A longer name is cut to what the field takes, so the rule still holds.
    m_pNameEdit->setText(strPresetName.left(kNameLength));
    m_pNameEdit->setAccessibleName(QStringLiteral("Preset name"));
    pForm->addRow(QStringLiteral("Preset Name: "), m_pNameEdit);

    m_pLocation = new QComboBox(this);
    m_pLocation->setObjectName(QStringLiteral("KVSaveNewLocationCombo"));
    m_pLocation->setMaximumWidth(140);
    m_pLocation->setMinimumWidth(140);
    m_pLocation->setAccessibleName(QStringLiteral("Preset location"));
    pForm->addRow(new QLabel(QStringLiteral("Please select the preset location:"), this));
    pForm->addRow(m_pLocation);
    pLayout->addLayout(pForm);

    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addWidget(m_pButtons);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &KVSaveNewDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &KVSaveNewDialog::reject);
    connect(m_pNameEdit, &QLineEdit::textChanged, this, &KVSaveNewDialog::updateOkButton);

    fillLocations();
    updateOkButton();
}

void KVSaveNewDialog::fillLocations()
{
    QList<stCachedPresetRow> rows;
    QString strError;
    // When the cache cannot be read the list stays empty, so targetIndex is -1 and OK stays
    // disabled.
    if (!KVDatabaseManager::instance()->presetRows(PresetTypeUser, rows, &strError)) {
        KV_LOG_WARNING("Sql Error: %s", qPrintable(strError));
        return;
    }
    for (const stCachedPresetRow &row : rows) {
        // The slot travels with the entry: the list need not be complete or in order.
        m_pLocation->addItem(QString::number(row.index + 1) + QStringLiteral(". ") + row.name, row.index);
    }
}

int KVSaveNewDialog::targetIndex() const
{
    // The slot comes from the item data, not from the row number, because the rows may skip slots.
    return m_pLocation->currentIndex() < 0 ? -1 : m_pLocation->currentData().toInt();
}

void KVSaveNewDialog::updateOkButton()
{
    m_pButtons->button(QDialogButtonBox::Ok)->setEnabled(!m_pNameEdit->text().isEmpty() && targetIndex() >= 0);
}

void KVSaveNewDialog::accept()
{
    const int iTarget = targetIndex();
    // The button's rule is checked again here, because accept is a public slot that can be reached
    // without the button.
    if (iTarget < 0 || m_pNameEdit->text().isEmpty())
        return;
    QMessageBox box(this);
    box.setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Store New"));
    box.setText(QStringLiteral("Store the preset as \"%1\" in user preset %2.")
                    .arg(m_pNameEdit->text())
                    .arg(iTarget + 1));
    // Name what goes: the entry shows "N. name" of the slot.
    const QString strReplaced = m_pLocation->currentText().section(QStringLiteral(". "), 1);
    box.setInformativeText(QStringLiteral("User preset %1 \"%2\" will be replaced with the new preset. "
                                          "Do you wish to continue?")
                               .arg(iTarget + 1)
                               .arg(strReplaced));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setFixedSize(box.sizeHint());
    // Any answer but Yes returns to the form with its choices kept.
    if (box.exec() != QMessageBox::Yes)
        return;
    // The store is only sent here; the dialog closes without waiting for its result.
    KVCommunicationManager::instance()->storeAsNew(iTarget, m_pNameEdit->text());
    QDialog::accept();
}
