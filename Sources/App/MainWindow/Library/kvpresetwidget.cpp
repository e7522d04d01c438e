/*
 * Draws one preset row itself: the number in bold and the name cut to fit, with the highlight when
 * the row is selected, and reports clicks and double clicks. Renaming a user row opens a line edit
 * over the name column. When typing ends, the field is deleted, and a non-empty name becomes the
 * row's name and is emitted with the index. Each change of name or selection also updates the
 * accessibility text or state.
 */
#include "kvpresetwidget.h"

#include "kvlineeditwidget.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kMarginX = 4;

} // namespace

KVPresetWidget::KVPresetWidget(int iPresetIndex, const QString &strName, bool bIsUserPreset, QWidget *parent)
    : QWidget(parent), m_iPresetIndex(iPresetIndex), m_strName(strName), m_bIsUserPreset(bIsUserPreset)
{
    setObjectName(QStringLiteral("KVWinPresetWidgetLabel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    updateAccessibleText();
}

KVPresetWidget::~KVPresetWidget()
{
    // An open name field loses its focus while it is deleted with the row: not an edit.
    if (m_pNameEdit)
        m_pNameEdit->disconnect(this);
}

QString KVPresetWidget::text() const
{
    // Indices are zero-based and shown one-based: index 7 named Crunch gives "8: Crunch".
    return QString::number(m_iPresetIndex + 1) + QStringLiteral(": ") + m_strName;
}

void KVPresetWidget::setName(const QString &strName)
{
    // An unchanged name repaints nothing and leaves the accessible text as it is.
    if (strName == m_strName)
        return;
    m_strName = strName;
    updateAccessibleText();
    update();
}

void KVPresetWidget::setSelected(bool bSelected)
{
    if (bSelected == m_bSelected)
        return;
    m_bSelected = bSelected;
    update();
    // Tells assistive tools that the selected state changed; the state passed marks which flag
    // changed, so it is the same for selecting and deselecting.
    QAccessibleStateChangeEvent event(this, [] {
        QAccessible::State state;
        state.selected = true;
        return state;
    }());
    QAccessible::updateAccessibility(&event);
}

int KVPresetWidget::numberWidth() const
{
    // Room for "99: " in bold, so that the names of a bank line up.
    QFont bold = font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(QStringLiteral("99: ")) + 2;
}

QSize KVPresetWidget::sizeHint() const
{
    // Width fits the number column, the whole name and both margins; height is one line plus 8
    // pixels.
    return QSize(numberWidth() + fontMetrics().horizontalAdvance(m_strName) + 2 * kMarginX,
                 fontMetrics().height() + 8);
}

void KVPresetWidget::paintEvent(QPaintEvent *pEvent)
{
    Q_UNUSED(pEvent)
    QPainter painter(this);
    const QPalette &colours = palette();
    if (m_bSelected)
        painter.fillRect(rect(), colours.color(QPalette::Highlight));
    QRect area = rect().adjusted(kMarginX, 0, -kMarginX, 0);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    // The number is drawn in the highlight colour on a plain row and in the highlighted-text
    // colour on the filled one, so it stays readable on either.
    painter.setPen(colours.color(m_bSelected ? QPalette::HighlightedText : QPalette::Highlight));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_iPresetIndex + 1) + QStringLiteral(":"));
    area.setLeft(area.left() + numberWidth());
    painter.setFont(font());
    painter.setPen(colours.color(m_bSelected ? QPalette::HighlightedText : QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_strName, Qt::ElideRight, area.width()));
}

void KVPresetWidget::mouseReleaseEvent(QMouseEvent *pEvent)
{
    // A release outside the row, after dragging away from it, is not a click.
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->pos()))
        emit clicked();
}

void KVPresetWidget::mouseDoubleClickEvent(QMouseEvent *pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        emit doubleClicked();
}

void KVPresetWidget::resizeEvent(QResizeEvent *pEvent)
{
    QWidget::resizeEvent(pEvent);
    if (m_pNameEdit)
        m_pNameEdit->setGeometry(rect().adjusted(numberWidth() + kMarginX - 2, 1, -1, -1));
}

bool KVPresetWidget::startEditing()
{
    if (!m_bIsUserPreset)
        return false;
    // A second call while typing keeps the open field and still reports success.
    if (m_pNameEdit)
        return true;
    m_pNameEdit = new KVLineEditWidget(m_strName, kNameLength, this);
    m_pNameEdit->setAccessibleName(QStringLiteral("New name of user preset %1").arg(m_iPresetIndex + 1));
    m_pNameEdit->setGeometry(rect().adjusted(numberWidth() + kMarginX - 2, 1, -1, -1));
    connect(m_pNameEdit, &KVLineEditWidget::editingDone, this, [this](const QString &strNewName) {
        // The field is taken off first and deleted later, because this runs inside the field's own
        // signal.
        if (m_pNameEdit) {
            m_pNameEdit->hide();
            m_pNameEdit->deleteLater();
            m_pNameEdit = nullptr;
        }
        // An empty result leaves the name as it was and emits nothing.
        if (strNewName.isEmpty())
            return;
        setName(strNewName);
        emit presetNameEdited(m_iPresetIndex, strNewName);
    });
    m_pNameEdit->show();
    m_pNameEdit->setFocus(Qt::MouseFocusReason);
    return true;
}

void KVPresetWidget::updateAccessibleText()
{
    setAccessibleName((m_bIsUserPreset ? QStringLiteral("User preset %1") : QStringLiteral("Factory preset %1"))
                          .arg(m_iPresetIndex + 1));
    setAccessibleDescription(m_strName);
    setToolTip(text());
}
