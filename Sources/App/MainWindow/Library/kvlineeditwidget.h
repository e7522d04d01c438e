#ifndef KVLINEEDITWIDGET_H
#define KVLINEEDITWIDGET_H

#include <QLineEdit>

// The field in which a user preset is renamed in place. Only names the preset name rule
// allows can be typed; Return or leaving the field ends the edit, Escape takes it back.
class KVLineEditWidget : public QLineEdit
{
    Q_OBJECT
public:
    explicit KVLineEditWidget(const QString &strName, int iMaxLength, QWidget *parent = nullptr);

    /// Validator of a name field: the preset name rule with at most iMaxLength characters.
    static void applyNameRule(QLineEdit *pEdit, int iMaxLength);

signals:
    /// The edit ended; strName is the new name, or empty when nothing is to change.
    void editingDone(QString strName);

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void focusOutEvent(QFocusEvent *pEvent) override;

private:
    void finish(bool bKeep);

    QString m_strName;
    bool m_bDone = false;
};

#endif // KVLINEEDITWIDGET_H
