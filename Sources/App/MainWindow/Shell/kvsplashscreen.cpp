/*
 * Shows a picture with an optional rich-text label over it, used both at start-up and as the about
 * box. The constructor lays out and styles the label depending on whether text is given. It then
 * installs the splash screen as its own event filter, so presses and double clicks reach
 * eventFilter first. When bBlockClicks is set, every such click is swallowed. Otherwise only a
 * click on the visible label is swallowed, and any other click goes on to QSplashScreen, which
 * hides it.
 */
#include "kvsplashscreen.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

KVSplashScreen::KVSplashScreen(const QPixmap &pixmap, const QString &strText, bool bBlockClicks)
    : QSplashScreen(pixmap)
    , m_bBlockClicks(bBlockClicks)
    , m_pLayout(new QVBoxLayout(this))
    , m_pLabel(new QLabel(strText, this))
{
    setObjectName(QStringLiteral("KVSplashScreen"));
    // Deleted once closed, so a pointer kept to it elsewhere must be guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    m_pLayout->setContentsMargins(158, 250, 0, 15);
    m_pLayout->setAlignment(Qt::AlignLeft);
    m_pLabel->setTextFormat(Qt::RichText);
    m_pLabel->setWordWrap(true);
    m_pLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label opens no link itself; linkActivated goes to onLinkActivated instead.
    m_pLabel->setOpenExternalLinks(false);
    m_pLabel->setAccessibleName(QStringLiteral("About"));
    // Without text the label is hidden, so eventFilter lets every unblocked click through and the
    // screen hides.
    m_pLabel->setVisible(!strText.isEmpty());
    if (!strText.isEmpty()) {
        // The about text is longer than the room the picture leaves below its pedals: it
        // gets a dark panel over the lower part of the picture so every line stays readable.
        m_pLayout->setContentsMargins(24, 150, 24, 15);
        m_pLabel->setStyleSheet(QStringLiteral("QLabel{background: rgba(20, 21, 24, 225); border-radius: 4px; "
                                               "padding: 6px 10px; font-size: 11px; color: white;}"));
        m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // An empty alignment drops the left alignment set above, so the expanding label can take
        // the full width between the margins.
        m_pLayout->setAlignment(Qt::Alignment());
        m_pLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    m_pLayout->addWidget(m_pLabel);
    connect(m_pLabel, &QLabel::linkActivated, this, &KVSplashScreen::onLinkActivated);
    installEventFilter(this);
}

void KVSplashScreen::onLinkActivated(const QString &strLink)
{
    // fromUserInput also accepts a link without a scheme, turning a bare host name into a web URL.
    QDesktopServices::openUrl(QUrl::fromUserInput(strLink));
}

bool KVSplashScreen::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    const QEvent::Type eType = pEvent->type();
    if (eType != QEvent::MouseButtonPress && eType != QEvent::MouseButtonDblClick)
        return QSplashScreen::eventFilter(pWatched, pEvent);
    if (m_bBlockClicks)
        return true;
    const QPoint position = static_cast<QMouseEvent *>(pEvent)->pos();
    // pos() is in the splash screen's coordinates, as is the label's frame geometry, so the two
    // can be compared directly.
    return m_pLabel->isVisible() && m_pLabel->frameGeometry().contains(position);
}
