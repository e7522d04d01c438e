#ifndef PORTHOLDER_H
#define PORTHOLDER_H

#include <QCoreApplication>
#include <QProcess>
#include <QSerialPort>
#include <QString>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Another process that holds a serial port open the way the serial thread opens one
// (QSerialPort: its lock file and TIOCEXCL), until released. The process is the test
// executable itself, started with "--hold-port PATH"; its main() hands that over first:
//
//   int main(int argc, char *argv[])
//   {
//       if (PortHolder::isHolderCall(argc, argv))
//           return PortHolder::holdPort(argc, argv);
//       ...
//   }
class PortHolder
{
public:
    static bool isHolderCall(int argc, char *argv[]) { return argc == 3 && std::strcmp(argv[1], "--hold-port") == 0; }

    static int holdPort(int argc, char *argv[])
    {
        QCoreApplication app(argc, argv);
        QSerialPort port;
        port.setPortName(QString::fromLocal8Bit(argv[2]));
        if (!port.open(QIODevice::ReadWrite)) {
            fprintf(stderr, "%s\n", qPrintable(port.errorString()));
            return 1;
        }
        printf("held\n");
        fflush(stdout);
        char buffer[64];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }

    /// True once the other process has the port open.
    bool hold(const QString &strPath)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-port"), strPath});
        while (m_process.waitForReadyRead(10000)) {
            if (m_process.canReadLine())
                return m_process.readLine().trimmed() == "held";
        }
        return false;
    }
    qint64 pid() const { return m_process.processId(); }
    /// Lets go of the port; true when the process ended cleanly.
    bool release()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }
    ~PortHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

#endif // PORTHOLDER_H
