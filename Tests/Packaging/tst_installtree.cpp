// `cmake --install` into a temporary prefix: the tree holds exactly the files of
// Packaging/install-manifest.txt with their modes, the installed programs run from there
// (their version, the resource file in the data folder), and the desktop entry, AppStream
// data, manual pages, udev rule and bash completion pass their checks.

#include "kvportaccess.h"

#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Result of one child process. iExitCode stays -1 when the process timed out, crashed or never
// started, and strErr then holds Qt's process error text instead of the child's output.
struct stRun
{
    int iExitCode = -1;
    QString strOut;
    QString strErr;
};

// Runs a program to completion and collects its exit code and its UTF-8 decoded output. An empty
// environment lets the child inherit this process's environment. A non-empty one replaces it
// entirely, which is why the callers that need HOME and PATH changed start from userEnvironment().
// The wait is capped at 120000 ms (two minutes), so a hung tool fails the test instead of stalling
// the suite.
stRun run(const QString &strProgram, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(strProgram, arguments);
    stRun result;
    // A timeout and a crash both end here. The child is killed and reaped and any partial output
    // is dropped, so a failure message shows only the error string.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.strErr = process.errorString();
        return result;
    }
    result.iExitCode = process.exitCode();
    result.strOut = QString::fromUtf8(process.readAllStandardOutput());
    result.strErr = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class TestInstallTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void treeHoldsTheManifest();
    void programsPrintTheBuildVersion_data();
    void programsPrintTheBuildVersion();
    void installedCtlReadsTheInstalledResources();
    void validatorsAccept_data();
    void validatorsAccept();
    void iconsHaveTheirSizes();
    void udevRuleMatchesThePortsDiscoveryAccepts();
    void completionOffersCommandsAndOptions_data();
    void completionOffersCommandsAndOptions();

private:
    // Joins the temporary prefix and a relative path. installed("bin:") yields "<prefix>/bin:",
    // which userEnvironment() uses as a PATH entry complete with its separator.
    QString installed(const QString &strRelative) const { return m_prefix.path() + QLatin1Char('/') + strRelative; }
    QProcessEnvironment userEnvironment() const;

    // Target prefix for cmake --install, removed together with the test object.
    QTemporaryDir m_prefix;
    // Serves as HOME for every program started through userEnvironment(), so per-user files they
    // create land in this temporary folder.
    QTemporaryDir m_home;
    // Modes are kept as octal text such as "755", so they compare directly with the manifest's
    // second column.
    QMap<QString, QString> m_manifest; ///< relative path -> octal mode
};

// Reads the manifest and installs into the prefix once for all test functions. Every later test
// relies on both, and when initTestCase fails QtTest runs none of them.
void TestInstallTree::initTestCase()
{
    QVERIFY(m_prefix.isValid() && m_home.isValid());
    QFile manifest(QStringLiteral(KV_INSTALL_MANIFEST));
    QVERIFY2(manifest.open(QIODevice::ReadOnly | QIODevice::Text), KV_INSTALL_MANIFEST);
    for (const QString &strLine : QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'))) {
        // simplified() collapses runs of spaces and tabs, so "path   755" still splits into two
        // fields. Blank lines and lines whose first field starts with '#' are skipped.
        const QStringList fields = strLine.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty() || fields.first().startsWith(QLatin1Char('#')))
            continue;
        // Every other line must be exactly a path and a mode. A duplicate path overwrites the
        // earlier entry.
        QCOMPARE(fields.size(), 2);
        m_manifest.insert(fields.at(0), fields.at(1));
    }
    QVERIFY(!m_manifest.isEmpty());

    const stRun install = run(QStringLiteral(KV_CMAKE_COMMAND),
                              {QStringLiteral("--install"), QStringLiteral(KV_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
    // cmake's output is printed only when the install fails.
    QVERIFY2(install.iExitCode == 0, qPrintable(install.strOut + install.strErr));
}

// Builds the environment for running installed programs as a user would. HOME points to the
// temporary home. The installed bin folder comes first on PATH, so bare program names resolve to
// the installed copies. KV740_PORT is dropped so a value set in the shell running the tests does
// not reach them.
QProcessEnvironment TestInstallTree::userEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("PATH"), installed(QStringLiteral("bin:")) + environment.value(QStringLiteral("PATH")));
    environment.remove(QStringLiteral("KV740_PORT"));
    return environment;
}

void TestInstallTree::treeHoldsTheManifest()
{
    QMap<QString, QString> tree;
    // Hidden and system files are included, so stray dotfiles in the prefix also show up as
    // unlisted. Only files are compared, not directories.
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strPath = it.next();
        const QFileInfo info(strPath);
        QVERIFY2(!info.isSymLink(), qPrintable(strPath));
        const QFile::Permissions permissions = info.permissions();
        // Rebuilds the Unix mode from Qt's owner, group and other flags. For example, rw-r--r--
        // gives 0400|0200|040|04 = 0644, written in base 8 as "644". Setuid, setgid and sticky
        // bits are not represented.
        const int iMode = ((permissions & QFile::ReadOwner) ? 0400 : 0) | ((permissions & QFile::WriteOwner) ? 0200 : 0)
                          | ((permissions & QFile::ExeOwner) ? 0100 : 0) | ((permissions & QFile::ReadGroup) ? 040 : 0)
                          | ((permissions & QFile::WriteGroup) ? 020 : 0) | ((permissions & QFile::ExeGroup) ? 010 : 0)
                          | ((permissions & QFile::ReadOther) ? 04 : 0) | ((permissions & QFile::WriteOther) ? 02 : 0)
                          | ((permissions & QFile::ExeOther) ? 01 : 0);
        // Keys are relative to the prefix, matching the manifest's first column.
        tree.insert(QDir(m_prefix.path()).relativeFilePath(strPath), QString::number(iMode, 8));
    }
    // Named one by one, so a failure says which file is missing, extra or wrong.
    for (auto it = m_manifest.cbegin(); it != m_manifest.cend(); ++it)
        QVERIFY2(tree.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: mode %2 expected, found %3")
                                .arg(it.key(), it.value(), tree.value(it.key(), QStringLiteral("no file")))));
    // The reverse pass catches files that were installed but are absent from the manifest, which
    // the first loop cannot see.
    for (const QString &strFile : tree.keys())
        QVERIFY2(m_manifest.contains(strFile), qPrintable(QStringLiteral("installed but not listed: ") + strFile));
}

void TestInstallTree::programsPrintTheBuildVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("editor") << "OrrelLibrarian";
    QTest::newRow("command line") << "kv740ctl";
}

void TestInstallTree::programsPrintTheBuildVersion()
{
    QFETCH(QString, program);
    // No display needed: the editor answers before it builds its application object.
    QProcessEnvironment environment = userEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The program is started by its absolute installed path, not through PATH.
    const stRun result = run(installed(QStringLiteral("bin/")) + program, {QStringLiteral("--version")}, environment);
    QCOMPARE(result.iExitCode, 0);
    // Standard output must equal the program name, one space, the build's version and one newline,
    // nothing more. Standard error is not checked.
    QCOMPARE(result.strOut, program + QStringLiteral(" " KV_PROJECT_VERSION "\n"));
}

void TestInstallTree::installedCtlReadsTheInstalledResources()
{
    // No Resources.rcc beside the installed program: it must find the data folder's.
    QVERIFY(!QFileInfo::exists(installed(QStringLiteral("bin/Resources.rcc"))));
    // Exit status 0 and "TIME" in the output are what this test accepts as the installed program
    // having read its resource file.
    const stRun result = run(installed(QStringLiteral("bin/kv740ctl")), {QStringLiteral("describe"), QStringLiteral("DM DELAY")},
                             userEnvironment());
    QVERIFY2(result.iExitCode == 0, qPrintable(result.strErr));
    QVERIFY2(result.strOut.contains(QLatin1String("TIME")), qPrintable(result.strOut));
}

void TestInstallTree::validatorsAccept_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); ///< "%1" is the installed file
    QTest::addColumn<QString>("file");
    // Each row pairs a tool with its arguments and the installed file it checks. "man -l" formats
    // a local file, "--warnings" makes groff report problems, and "bash -n" parses the script
    // without running it.
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{"%1"}
                                   << "share/applications/com.vantric.OrrelLibrarian.desktop";
    QTest::newRow("AppStream") << "appstreamcli" << QStringList{"validate", "--no-net", "%1"}
                               << "share/metainfo/com.vantric.OrrelLibrarian.metainfo.xml";
    QTest::newRow("kv740ctl manual") << "man" << QStringList{"--warnings", "-E", "UTF-8", "-l", "%1"}
                                     << "share/man/man1/kv740ctl.1.gz";
    QTest::newRow("editor manual") << "man" << QStringList{"--warnings", "-E", "UTF-8", "-l", "%1"}
                                   << "share/man/man1/OrrelLibrarian.1.gz";
    QTest::newRow("bash completion syntax") << "bash" << QStringList{"-n", "%1"}
                                            << "share/bash-completion/completions/kv740ctl";
}

void TestInstallTree::validatorsAccept()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // Rows whose tool cannot be found are skipped, not failed. findExecutable searches this
    // process's PATH, not the one userEnvironment() builds.
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps.sh --package)")));
    // Each "%1" becomes the absolute installed path, e.g. "-l" "%1" turns into "-l"
    // "<prefix>/share/man/man1/…".
    for (QString &strArgument : arguments)
        strArgument.replace(QLatin1String("%1"), installed(file));
    QProcessEnvironment environment = userEnvironment();
    // MANWIDTH fixes man's line width at 80 columns, so the rendering and any warnings about it do
    // not depend on the terminal running the tests.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    const stRun result = run(program, arguments, environment);
    QVERIFY2(result.iExitCode == 0, qPrintable(result.strOut + result.strErr));
    // man and groff report problems on standard error but still succeed.
    if (program == QLatin1String("man"))
        QVERIFY2(result.strErr.trimmed().isEmpty(), qPrintable(result.strErr));
    // desktop-file-validate prints its findings on standard output, so any text there fails the
    // row even when the exit code is 0.
    if (program == QLatin1String("desktop-file-validate"))
        QVERIFY2(result.strOut.trimmed().isEmpty(), qPrintable(result.strOut));
}

void TestInstallTree::iconsHaveTheirSizes()
{
    const QImage png(installed(QStringLiteral("share/icons/hicolor/256x256/apps/com.vantric.OrrelLibrarian.png")));
    // A missing or unreadable file gives a null image and fails this size check.
    QCOMPARE(png.size(), QSize(256, 256));
    QVERIFY(png.hasAlphaChannel());
    QFile svg(installed(QStringLiteral("share/icons/hicolor/scalable/apps/com.vantric.OrrelLibrarian.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&svg);
    // The first start element must be the svg root with viewBox "0 0 256 256". The rest of the
    // document is then read through, so malformed XML anywhere later also fails through
    // hasError().
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.name().toString(), QStringLiteral("svg"));
    QCOMPARE(reader.attributes().value(QStringLiteral("viewBox")).toString(), QStringLiteral("0 0 256 256"));
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

void TestInstallTree::udevRuleMatchesThePortsDiscoveryAccepts()
{
    QFile rules(installed(QStringLiteral("lib/udev/rules.d/") + KVPortAccess::udevRuleName()));
    QVERIFY(rules.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList products;
    // Captures the quoted value of each ATTRS{product}=="…" match. Lines without that match are
    // ignored.
    const QRegularExpression product(QStringLiteral("ATTRS\\{product\\}==\"([^\"]*)\""));
    for (const QString &strLine : QString::fromUtf8(rules.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = product.match(strLine);
        if (!match.hasMatch())
            continue;
        products << match.captured(1);
        // Each product line must also carry the uaccess tag, which gives the logged-in seat user
        // access to the device. It must also set ID_MM_DEVICE_IGNORE, which tells ModemManager to
        // leave the device alone.
        QVERIFY2(strLine.contains(QLatin1String("TAG+=\"uaccess\"")), qPrintable(strLine));
        QVERIFY2(strLine.contains(QLatin1String("ENV{ID_MM_DEVICE_IGNORE}=\"1\"")), qPrintable(strLine));
    }
    // QStringList comparison is ordered, so the rule lines must list the products in the same
    // order as KVPortAccess::unitDescriptions(), with none extra or missing.
    QCOMPARE(products, KVPortAccess::unitDescriptions());
}

void TestInstallTree::completionOffersCommandsAndOptions_data()
{
    QTest::addColumn<QString>("line"); ///< what the user typed before pressing Tab
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("command") << "kv740ctl ba" << QStringList{"backup", "batch"};
    QTest::newRow("command after --port") << "kv740ctl --port /dev/ttyACM0 upd" << QStringList{"update-firmware"};
    QTest::newRow("global option") << "kv740ctl --ver" << QStringList{"--verbose", "--version"};
    QTest::newRow("command option") << "kv740ctl flash --" << QStringList{"--help", "--no-snapshot", "--yes"};
    QTest::newRow("fixed word") << "kv740ctl select " << QStringList{"factory", "user"};
    QTest::newRow("help topic") << "kv740ctl help res" << QStringList{"restore"};
}

void TestInstallTree::completionOffersCommandsAndOptions()
{
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("bash is not installed");
    // Splitting on single spaces keeps a trailing empty word. "kv740ctl select " becomes
    // ["kv740ctl", "select", ""], so COMP_CWORD is 2 and points at an empty current word, as bash
    // sets it after a space.
    QStringList words = line.split(QLatin1Char(' '));
    QStringList quoted;
    // Each word is wrapped in single quotes so bash stores it as one literal array item.
    for (const QString &strWord : words)
        quoted << QLatin1Char('\'') + strWord + QLatin1Char('\'');
    // The script sources the installed completion file and fills COMP_WORDS and COMP_CWORD as bash
    // does before Tab. It then calls the _kv740ctl function the file defines and prints COMPREPLY
    // one item per line, sorted so each row lists its words in order. The first arg() fills %1 and
    // %2 and the second fills the remaining %3. printf's %s is left alone because arg() replaces
    // only numbered markers.
    const QString strScript = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _kv740ctl; "
                                             "printf '%s\\n' \"${COMPREPLY[@]}\" | sort")
                                  .arg(installed(QStringLiteral("share/bash-completion/completions/kv740ctl")),
                                       quoted.join(QLatin1Char(' ')))
                                  .arg(words.size() - 1);
    // Run under userEnvironment(), so a completion that calls a program by name gets the installed
    // copy first.
    const stRun result = run(QStringLiteral("bash"), {QStringLiteral("-c"), strScript}, userEnvironment());
    QVERIFY2(result.iExitCode == 0, qPrintable(result.strErr));
    // Empty lines are dropped, so an empty COMPREPLY compares as an empty list.
    QCOMPARE(result.strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts), offered);
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_installtree.moc"
