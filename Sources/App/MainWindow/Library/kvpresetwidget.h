#ifndef KVPRESETWIDGET_H
#define KVPRESETWIDGET_H

#include "kvlineeditwidget.h"

#include <QPointer>
#include <QWidget>

// One preset row of a bank: its number and name ("8: Crunch"), drawn by the row itself
// so that a tab of 99 presets stays light; the highlighted row shows the preset chosen.
// A user preset is renamed in place in a name field that exists only while typing.
class KVPresetWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNameLength = 30;

    KVPresetWidget(int iPresetIndex, const QString &strName, bool bIsUserPreset, QWidget *parent = nullptr);
    ~KVPresetWidget() override;

    int presetIndex() const { return m_iPresetIndex; }
    bool isUserPreset() const { return m_bIsUserPreset; }
    QString name() const { return m_strName; }
    /// The row as shown: number, ": " and name.
    QString text() const;
    void setName(const QString &strName);

    bool isSelected() const { return m_bSelected; }
    void setSelected(bool bSelected);

    /// Opens the name field for typing; false for a factory preset.
    bool startEditing();
    /// The name field while a rename is being typed, else null.
    KVLineEditWidget *nameField() const { return m_pNameEdit; }

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();
    /// A rename ended with a different name.
    void presetNameEdited(int iPresetIndex, QString strName);

protected:
    void paintEvent(QPaintEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pEvent) override;
    void resizeEvent(QResizeEvent *pEvent) override;

private:
    int numberWidth() const;
    void updateAccessibleText();

    int m_iPresetIndex;
    QString m_strName;
    bool m_bIsUserPreset;
    bool m_bSelected = false;
    QPointer<KVLineEditWidget> m_pNameEdit;
};

#endif // KVPRESETWIDGET_H
