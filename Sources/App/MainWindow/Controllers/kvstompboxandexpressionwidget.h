#ifndef KVSTOMPBOXANDEXPRESSIONWIDGET_H
#define KVSTOMPBOXANDEXPRESSIONWIDGET_H

#include "kvdevicedata.h"

#include <QTabWidget>

class FootSwitchLayout;
class KVExpressionWidget;
class KVLFOWidget;
class KVWahSettingsWidget;

// The controllers of the loaded preset on four pages: the foot switches, the expression
// pedal, the LFO and the wah settings.
class KVStompBoxAndExpressionWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit KVStompBoxAndExpressionWidget(QWidget *parent = nullptr);

    FootSwitchLayout *footSwitchPage() const;
    KVExpressionWidget *expressionPage() const { return m_pExpression; }
    KVLFOWidget *lfoPage() const { return m_pLfo; }
    KVWahSettingsWidget *wahPage() const { return m_pWah; }

public slots:
    void onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel);
    void clearUI();

private:
    KVExpressionWidget *m_pExpression = nullptr;
    KVLFOWidget *m_pLfo = nullptr;
    KVWahSettingsWidget *m_pWah = nullptr;
};

#endif // KVSTOMPBOXANDEXPRESSIONWIDGET_H
