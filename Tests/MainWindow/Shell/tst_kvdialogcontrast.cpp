/*
 * Opens each of the editor's dialogs and message boxes from the live main window with its real
 * style sheets, and fails any text whose contrast with the colour behind it is below 4.5:1.
 * initTestCase builds the window, installs the style and maps each data-row name to an opener
 * lambda. textMeetsContrast starts a polling timer, then calls the opener. The timer measures the
 * first modal dialog it finds through contrastFailures, which grabs the dialog, picks the dominant
 * background under each text and computes the WCAG ratio. The timer then rejects every dialog it
 * meets, so openers blocked in exec return.
 */
#include "kvappstyle.h"
#include "kvbackupverifydialog.h"
#include "kvdatabasemanager.h"
#include "kvfilechooser.h"
#include "kvmainwidget.h"
#include "kvmainwindow.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvsavenewdialog.h"
#include "kvsettingsdialog.h"
#include "kvtoolbar.h"
#include "kvupdateoffer.h"
#include "kvwidgetforallpresets.h"
#include "progressdialog.h"
#include "shelltestsupport.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

// Every dialog and message box the editor opens, opened from where the editor opens it
// (real widgets, the real style sheets): each text shown meets WCAG AA against what is
// behind it. The text colour is the widget's effective palette after the style sheets
// polished it; the background is what the dialog paints there.
class TestKVDialogContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textMeetsContrast_data();
    void textMeetsContrast();

private:
    // Held for the whole test case, so the temporary folders stay valid while the window lives.
    std::unique_ptr<ShellTestHome> m_pHome;
    // Owned here: it is created in initTestCase and deleted in cleanupTestCase.
    KVMainWindow *m_pWindow = nullptr;
    // Keyed by the data-row names. A row whose name is missing from this map fails at once.
    QHash<QString, std::function<void()>> m_openers;
};

namespace {

// Linearises an sRGB channel. For example, 128 gives 0.502 and then ((0.502+0.055)/1.055)^2.4 ≈
// 0.216. Values at or below 0.03928, which is about 10 out of 255, are divided by 12.92 instead.
double channel(int iValue)
{
    const double d = iValue / 255.0;
    return d <= 0.03928 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    // The weights add up to 1, so white has luminance 1.0 and black 0.
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double dA = luminance(a);
    const double dB = luminance(b);
    // The order of the two colours doesn't matter. White on black gives (1+0.05)/(0+0.05) = 21.
    return (qMax(dA, dB) + 0.05) / (qMin(dA, dB) + 0.05);
}

/// The colour covering most of the rectangle: the background behind the text. Colours
/// are counted in coarse steps, so the rows of a gradient count as one.
QColor dominantColour(const QImage &image, const QRect &rect)
{
    struct Bucket { int iCount = 0; qint64 r = 0, g = 0, b = 0; };
    QHash<int, Bucket> buckets;
    // Clipped to the image, so a rectangle partly outside the grab is measured only where it
    // overlaps. An area with no overlap leaves no buckets and returns an invalid colour.
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The top four bits of each channel form a 12-bit key. (200,200,200) and (207,207,207)
            // both fall in bucket 12<<8|12<<4|12 = 3276, so near shades pool together. The sums
            // keep the exact mean of the bucket's pixels.
            Bucket &bucket = buckets[((qRed(pixel) >> 4) << 8) | ((qGreen(pixel) >> 4) << 4) | (qBlue(pixel) >> 4)];
            ++bucket.iCount;
            bucket.r += qRed(pixel);
            bucket.g += qGreen(pixel);
            bucket.b += qBlue(pixel);
        }
    }
    Bucket best;
    for (const Bucket &bucket : qAsConst(buckets))
        if (bucket.iCount > best.iCount)
            best = bucket;
    if (best.iCount == 0)
        return QColor();
    return QColor(int(best.r / best.iCount), int(best.g / best.iCount), int(best.b / best.iCount));
}

QString shownText(QWidget *pWidget)
{
    // A label showing a pixmap or a movie counts as having no text. Widgets of any other type also
    // give an empty string and are skipped.
    if (auto *pLabel = qobject_cast<QLabel *>(pWidget))
        return !pLabel->pixmap(Qt::ReturnByValue).isNull() || pLabel->movie() ? QString() : pLabel->text();
    if (auto *pButton = qobject_cast<QAbstractButton *>(pWidget))
        return pButton->text();
    if (auto *pBox = qobject_cast<QGroupBox *>(pWidget))
        return pBox->title();
    return QString();
}

/// With KV_SCREENSHOT_DIR set, the dialog as measured is kept there.
void saveShot(QWidget *pWidget, const QString &strName)
{
    const QString strDir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    // Without the variable, no file is written.
    if (strDir.isEmpty())
        return;
    QDir().mkpath(strDir);
    pWidget->grab().save(strDir + QLatin1Char('/') + strName + QStringLiteral(".png"));
}

/// One line per text below 4.5:1.
QStringList contrastFailures(QWidget *pDialog)
{
    QStringList failures;
    const QImage image = pDialog->grab().toImage();
    // The grab is in device pixels, so widget rectangles are scaled to match. At a ratio of 2, a
    // 100x20 label at (10,5) is measured over 200x40 at (20,10).
    const qreal dScale = image.devicePixelRatio();
    int iTexts = 0;
    for (QWidget *pWidget : pDialog->findChildren<QWidget *>()) {
        // Children owned by another window, such as a nested dialog, are skipped, as are hidden
        // and disabled widgets. Only the Active colour group is read below.
        if (pWidget->window() != pDialog || !pWidget->isVisibleTo(pDialog) || !pWidget->isEnabled())
            continue;
        const QString strText = shownText(pWidget).trimmed();
        if (strText.isEmpty())
            continue;
        ++iTexts;
        const QColor text = pWidget->palette().color(QPalette::Active, pWidget->foregroundRole());
        const QRect rect(pWidget->mapTo(pDialog, QPoint(0, 0)) * dScale, pWidget->size() * dScale);
        const QColor background = dominantColour(image, rect);
        const double dRatio = contrast(text, background);
        if (dRatio < 4.5)
            failures << QStringLiteral("%1 \"%2\": %3 on %4, %5:1")
                            .arg(QString::fromLatin1(pWidget->metaObject()->className()), strText.left(40),
                                 text.name(), background.name())
                            .arg(dRatio, 0, 'f', 2);
    }
    // A dialog in which no text was measured fails, so an empty grab cannot pass.
    if (iTexts == 0)
        failures << QStringLiteral("no text found in %1").arg(pDialog->objectName());
    return failures;
}

} // namespace

// The home is created first, so the window starts inside the temporary folders.
// KVAppStyle::install runs after initialize and before any opener is used, so every measured
// dialog carries the application style.
void TestKVDialogContrast::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    QVERIFY(m_pWindow->initialize());
    QVERIFY(KVAppStyle::install(qApp));
    m_pWindow->finishSplashTimer();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));

    // Plain pointers captured by value, so each lambda calls through the live window.
    KVMainWindow *pWindow = m_pWindow;
    KVMyTonesWidget *pLibrary = pWindow->myTonesDock()->myTonesWidget();
    KVMainWidget *pMain = pWindow->mainWidget();
    KVToolbar *pToolbar = pWindow->toolbar();
    m_openers = {
        {QStringLiteral("switch prompt"), [pLibrary] { pLibrary->showPresetEditedDialog(QStringLiteral("Clean Lead")); }},
        {QStringLiteral("close prompt"), [pLibrary] { pLibrary->showPresetEditedDialog(QString(), true); }},
        {QStringLiteral("store new"), [pLibrary] { KVSaveNewDialog(QStringLiteral("Clean Lead"), pLibrary).exec(); }},
        {QStringLiteral("store new question"),
         [pLibrary] {
             // The name is stored before accept, so accept runs with "Clean Lead" already in the
             // user table.
             KVDatabaseManager::instance()->insertUserPresetNameInDB(QStringLiteral("Clean Lead"), 0);
             KVSaveNewDialog dialog(QStringLiteral("Clean Lead"), pLibrary);
             dialog.accept();
         }},
        // The panel's paste and store-failure boxes are shaped as the prompts above; this
        // one sits deepest in the panel, inside the user list.
        {QStringLiteral("box inside the user list"),
         [pLibrary] {
             // The parent is a list found deep inside the panel, so the box inherits the style
             // rules from that spot in the widget tree.
             QMessageBox box(QMessageBox::Warning, QStringLiteral("Paste preset"),
                             QStringLiteral("The selected user preset in the device will be overwritten. Click "
                                            "Paste to continue."),
                             QMessageBox::Yes | QMessageBox::Cancel, pLibrary->findChild<KVWidgetForAllPresets *>());
             box.exec();
         }},
        {QStringLiteral("settings"), [pToolbar] { pToolbar->ShowSettingsDialog(); }},
        {QStringLiteral("settings modified"),
         [pWindow] {
             KVSettingsDialog dialog(pWindow);
             // The slider is moved before onReject, so the rejection runs on a dialog whose value
             // has changed.
             dialog.recordSlider()->setValue(20);
             dialog.onReject();
         }},
        {QStringLiteral("firmware warning"),
         [pToolbar] { pToolbar->onFirmwareUpdateRequired(QStringLiteral("Device does not have updated Firmware.")); }},
        {QStringLiteral("restore question"), [pToolbar] { pToolbar->onRestoreClicked(); }},
        {QStringLiteral("failure box"), [pMain] { pMain->onShowMessageBox(KVMainWidget::factoryReadFailedText()); }},
        {QStringLiteral("progress"), [pMain] { pMain->onProgressDialogUpdate(KVMainWidget::backupText(), 40); }},
        {QStringLiteral("update offer"),
         [pWindow] {
             KVUpdateOffer::askOffer(pWindow, QStringLiteral("Firmware Update"),
                                     KVUpdateOffer::firmwareOfferText(QStringLiteral("1.2.3"), QStringLiteral("1.3.0")));
         }},
        {QStringLiteral("erase warning"), [pWindow] { KVUpdateOffer::askEraseWarning(pWindow); }},
        {QStringLiteral("install question"), [pWindow] { KVUpdateOffer::askInstall(pWindow); }},
        {QStringLiteral("update progress"),
         [pWindow] {
             ProgressDialog dialog(pWindow);
             dialog.onUpdateText(QStringLiteral("Checking for firmware update..."));
             dialog.exec();
         }},
        {QStringLiteral("verify result"),
         [pWindow] { KVBackupVerifyDialog(QStringLiteral("/tmp/bank.kv740b"), {}, pWindow).exec(); }},
        {QStringLiteral("save file dialog"),
         [pWindow] {
             QString strFolder = QDir::homePath();
             KVFileChooser::getSaveFileName(pWindow, strFolder, QStringLiteral("*.kv740b"));
         }},
        {QStringLiteral("replace prompt"),
         [this, pWindow] {
             // An empty bank.kv740b is created in the home folder. The substitute chooser returns
             // that existing path on its first call and an empty string on every later one. The
             // default chooser is restored with setChooser({}) afterwards, so other rows are
             // unaffected.
             QString strFolder = m_pHome->path();
             QFile existing(strFolder + QStringLiteral("/bank.kv740b"));
             existing.open(QIODevice::WriteOnly);
             existing.close();
             int iAsked = 0;
             KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
                 return iAsked++ == 0 ? existing.fileName() : QString();
             });
             KVFileChooser::getSaveFileName(pWindow, strFolder, QStringLiteral("*.kv740b"));
             KVFileChooser::setChooser({});
         }},
    };
}

void TestKVDialogContrast::cleanupTestCase()
{
    // Closed before deletion, and skipped if initTestCase failed before creating the window.
    if (m_pWindow) {
        m_pWindow->close();
        delete m_pWindow;
    }
}

void TestKVDialogContrast::textMeetsContrast_data()
{
    QTest::addColumn<QString>("dialog");
    // These names must match the keys of m_openers exactly.
    for (const char *pszName :
         {"switch prompt", "close prompt", "store new", "store new question", "box inside the user list", "settings",
          "settings modified", "firmware warning", "restore question", "failure box", "progress", "update offer",
          "erase warning", "install question", "update progress", "verify result", "save file dialog",
          "replace prompt"})
        QTest::newRow(pszName) << QString::fromLatin1(pszName);
}

void TestKVDialogContrast::textMeetsContrast()
{
    QFETCH(QString, dialog);
    QVERIFY(m_openers.contains(dialog));
    // The first dialog is measured; it and whatever it leads to are then closed.
    QStringList failures;
    QString strSeen;
    // The timer is started before the opener runs, because openers that call exec block. It fires
    // inside the dialog's own event loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *pDialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!pDialog || !pDialog->isVisible())
            return;
        // Only the first dialog is measured. Every dialog seen, including ones it leads to, is
        // rejected and hidden.
        if (strSeen.isEmpty()) {
            // The dialog's object name is used to identify it, or its class name when the object
            // name is empty.
            strSeen = pDialog->objectName().isEmpty() ? QString::fromLatin1(pDialog->metaObject()->className())
                                                      : pDialog->objectName();
            failures = contrastFailures(pDialog);
            saveShot(pDialog, QStringLiteral("dialog-") + QString(dialog).replace(QLatin1Char(' '), QLatin1Char('-')));
        }
        pDialog->reject();
        pDialog->hide();
    });
    poll.start(30);
    m_openers.value(dialog)();
    // The first wait is for a dialog to be measured, and the second for every modal dialog to be
    // gone. Each has a 10 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(!strSeen.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    poll.stop();
    // Runs after every row, so a progress dialog opened by one row does not stay up into the next.
    m_pWindow->mainWidget()->onHideProgressDialog();
    QVERIFY2(failures.isEmpty(), qPrintable(strSeen + QStringLiteral(": ") + failures.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestKVDialogContrast)
#include "tst_kvdialogcontrast.moc"
