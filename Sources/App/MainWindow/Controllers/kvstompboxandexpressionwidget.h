#ifndef KVSTOMPBOXANDEXPRESSIONWIDGET_H
#define KVSTOMPBOXANDEXPRESSIONWIDGET_H

#include <QWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class KVStompBoxAndExpressionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KVStompBoxAndExpressionWidget(QWidget *parent = nullptr) : QWidget(parent) {}

public slots:
    void clearUI() {}
};

#endif // KVSTOMPBOXANDEXPRESSIONWIDGET_H
