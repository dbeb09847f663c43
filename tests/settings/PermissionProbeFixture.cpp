// A stand-in for the application executable as the permission probe starts it: it answers
// the probe switch through the same function the application entry calls first. Options
// before that make it misbehave the ways a real child can:
//   --pid-to=PATH      write the process id to PATH first
//   --fds-to=PATH      write where descriptors 0 and 2 lead and which others are open
//   --sleep=SECONDS    sleep before answering
//   --print-file=PATH  write PATH's bytes to standard output instead of the answer
//   --exit=N           end with status N after answering
//   --crash            end by SIGABRT after answering
#include "Permissions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

QString value(const QString& argument, const QString& option) {
    return argument.startsWith(option) ? argument.mid(option.size()) : QString();
}

void writeTo(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray linkTarget(const QByteArray& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, qsizetype(n));
}

QByteArray describeDescriptors() {
    QByteArray out;
    for (const int fd : {0, 2})
        out += linkTarget("/proc/self/fd/" + QByteArray::number(fd)) + '\n';
    // Descriptors past 2, leaving out the one this listing itself opens.
    const QStringList open =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString& fd : open) {
        const QByteArray target = linkTarget("/proc/self/fd/" + fd.toUtf8());
        if (fd.toInt() > 2 && !target.isEmpty() && !target.startsWith("/proc/"))
            out += "extra " + fd.toUtf8() + ' ' + target + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    int exitStatus = 0;
    bool crash = false;
    QString printFile;
    for (const QString& a : arguments) {
        if (const QString path = value(a, QStringLiteral("--pid-to=")); !path.isEmpty())
            writeTo(path, QByteArray::number(qint64(::getpid())));
        if (const QString path = value(a, QStringLiteral("--fds-to=")); !path.isEmpty())
            writeTo(path, describeDescriptors());
        if (const QString seconds = value(a, QStringLiteral("--sleep=")); !seconds.isEmpty())
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds.toDouble()));
        if (const QString path = value(a, QStringLiteral("--print-file=")); !path.isEmpty())
            printFile = path;
        if (const QString n = value(a, QStringLiteral("--exit=")); !n.isEmpty())
            exitStatus = n.toInt();
        if (a == QStringLiteral("--crash"))
            crash = true;
    }

    if (!printFile.isEmpty()) {
        QFile file(printFile);
        if (!file.open(QIODevice::ReadOnly))
            return 3;
        const QByteArray bytes = file.readAll();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else if (!tevra::Permissions::runStatusProbeIfRequested(argc, argv)) {
        return 2; // not asked to be the probe
    }
    if (crash)
        std::abort();
    return exitStatus;
}
