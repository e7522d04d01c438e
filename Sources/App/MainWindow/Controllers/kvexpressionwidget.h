/*
 * Declares the expression-pedal page: the shared link page under the controller name "treadle",
 * fed with treadle link, minimum and maximum from the unit or a device snapshot, and writing user
 * edits through its three write overrides.
 */
#ifndef KVEXPRESSIONWIDGET_H
#define KVEXPRESSIONWIDGET_H

#include "kvcontrollerlinkwidget.h"

// The "Expression Link" page: the expression pedal ("treadle") and its range.
class KVExpressionWidget : public KVControllerLinkWidget
{
    Q_OBJECT
public:
    explicit KVExpressionWidget(QWidget *parent = nullptr);

    void refresh(const KVDeviceData &data);

public slots:
    void onUpdateTreadleInfo(QString strLink, int iMin, int iMax);
    void onUpdateTreadleMinMax(QString strLink, int iMin, int iMax);
    void onTreadleLinkChangedOnDevice(QString strLink, int iEffectType);
    void onTreadleMinChangedOnDevice(QString strLink, int iValue);
    void onTreadleMaxChangedOnDevice(QString strLink, int iValue);

protected:
    void writeLink(const QString &strLink) override;
    void writeMin(int iValue) override;
    void writeMax(int iValue) override;
};

#endif // KVEXPRESSIONWIDGET_H
