/*
 * Builds a simple question dialog, with an icon and word-wrapped text on top and a right-aligned
 * row of caller-added buttons below. A click on any added button records that button in m_pClicked
 * and accepts, which ends exec(). A dialog closed any other way leaves m_pClicked null.
 */
#include "kvpromptdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVPromptDialog::KVPromptDialog(QMessageBox::Icon eIcon, QWidget *parent)
    : QDialog(parent)
    , m_pIcon(new QLabel(this))
    , m_pText(new QLabel(this))
    , m_pButtonRow(new QHBoxLayout)
{
    setObjectName(QStringLiteral("KVPromptDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Fixes black text on light grey for this dialog, whatever the surrounding style sheet sets.
    setStyleSheet(QStringLiteral("QLabel{color:black;} QDialog{background:#f0f0f0;}"));
    m_pIcon->setPixmap(QMessageBox::standardIcon(eIcon));
    m_pText->setWordWrap(true);
    m_pText->setMinimumWidth(300);
    m_pText->setAccessibleName(QStringLiteral("Question"));

    auto *pTop = new QHBoxLayout;
    pTop->addWidget(m_pIcon, 0, Qt::AlignTop);
    pTop->addWidget(m_pText, 1);
    // The stretch goes in before any button, so addButton's buttons line up at the right.
    m_pButtonRow->addStretch(1);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(14, 14, 14, 10);
    pLayout->addLayout(pTop);
    pLayout->addLayout(m_pButtonRow);
}

void KVPromptDialog::setText(const QString &strText)
{
    m_pText->setText(strText);
}

QString KVPromptDialog::text() const
{
    return m_pText->text();
}

QPushButton *KVPromptDialog::addButton(const QString &strText, int iWidth)
{
    auto *pButton = new QPushButton(strText, this);
    pButton->setFixedWidth(iWidth);
    // Off, so a focused button does not become the dialog's default and Enter does not trigger it.
    pButton->setAutoDefault(false);
    m_pButtonRow->addWidget(pButton);
    connect(pButton, &QPushButton::clicked, this, &KVPromptDialog::onPushButtonClicked);
    return pButton;
}

void KVPromptDialog::onPushButtonClicked()
{
    m_pClicked = qobject_cast<QPushButton *>(sender());
    accept();
}
