#ifndef KVSPLASHSCREEN_H
#define KVSPLASHSCREEN_H

#include <QSplashScreen>

class QLabel;
class QVBoxLayout;

// The start-up picture, and the about box on the same picture. At start-up every click
// is swallowed; as the about box a click outside the text closes it.
class KVSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    KVSplashScreen(const QPixmap &pixmap, const QString &strText, bool bBlockClicks);

    bool blocksClicks() const { return m_bBlockClicks; }
    QLabel *label() const { return m_pLabel; }

public slots:
    void onLinkActivated(const QString &strLink);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    bool m_bBlockClicks;
    QVBoxLayout *m_pLayout;
    QLabel *m_pLabel;
};

#endif // KVSPLASHSCREEN_H
