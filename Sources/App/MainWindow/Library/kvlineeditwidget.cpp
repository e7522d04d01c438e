/*
 * Turns a line edit into an in-place rename field. The constructor applies the name rule, fills in
 * the old name cut to the limit and selects it. Return, Enter, Escape and losing focus all end the
 * edit through finish, which reports once.
 */
#include "kvlineeditwidget.h"

#include "kvpresetname.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

KVLineEditWidget::KVLineEditWidget(const QString &strName, int iMaxLength, QWidget *parent)
    : QLineEdit(parent), m_strName(strName)
{
    setObjectName(QStringLiteral("KVPresetWidgetLineEdit"));
    applyNameRule(this, iMaxLength);
    setText(strName.left(iMaxLength));
    selectAll();
}

void KVLineEditWidget::applyNameRule(QLineEdit *pEdit, int iMaxLength)
{
    pEdit->setMaxLength(iMaxLength);
    pEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(KVPresetName::pattern(iMaxLength)), pEdit));
}

void KVLineEditWidget::keyPressEvent(QKeyEvent *pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        finish(true);
        return;
    }
    if (pEvent->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QLineEdit::keyPressEvent(pEvent);
}

void KVLineEditWidget::focusOutEvent(QFocusEvent *pEvent)
{
    QLineEdit::focusOutEvent(pEvent);
    finish(true);
}

void KVLineEditWidget::finish(bool bKeep)
{
    // Return is followed by a focus loss when the field goes away, and without this flag the edit
    // would be reported twice.
    if (m_bDone)
        return;
    m_bDone = true;
    const QString strText = text();
    // An empty string means no change, as with Escape, a cleared field or the unchanged name.
    emit editingDone(bKeep && !strText.isEmpty() && strText != m_strName ? strText : QString());
}
