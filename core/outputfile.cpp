#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>

#include "error.h"

namespace invoice {
namespace {

Error cannotWrite(const QString& fileName, const QString& reason) {
    return Error(QStringLiteral("Cannot write file %1. %2").arg(fileName, reason));
}

// Writes every byte to fd, going on after a short write or an interrupted one. Returns 0, or the
// errno of the failure.
int writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        data += n;
        left -= n;
    }
    return 0;
}

// A device or a FIFO takes the bytes as they come; it is never replaced by a file. Returns
// false when the name turned out to be a regular file after all (it changed since it was
// looked at), for the caller to write it as one.
bool writeIntoDevice(const QString& fileName, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(fileName);
    // No O_CREAT: should the device be gone by now, nothing is made in its place.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw Error(
            QStringLiteral("Cannot create file %1. %2").arg(fileName, qt_error_string(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int error = writeAll(fd, bytes);
    const int closed = ::close(fd);
    if (error != 0) {
        throw cannotWrite(fileName, qt_error_string(error));
    }
    if (closed != 0 && errno != EINTR) {
        throw cannotWrite(fileName, qt_error_string(errno));
    }
    return true;
}

void replaceRegularFile(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw Error(QStringLiteral("Cannot create file %1. %2").arg(fileName, file.errorString()));
    }
    // Anything short of the whole content, on the disk, leaves the old file as it was.
    auto fail = [&](const QString& reason) {
        file.cancelWriting();
        return cannotWrite(fileName, reason);
    };
    // Written past Qt's buffer, so that a failure keeps the system's reason (EFBIG, ENOSPC).
    const int error = writeAll(file.handle(), bytes);
    if (error != 0) {
        throw fail(qt_error_string(error));
    }
    if (::fsync(file.handle()) != 0) {
        throw fail(qt_error_string(errno));
    }
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0) {
        throw fail(qt_error_string(errno));
    }
    if (st.st_size != bytes.size()) {
        throw fail(
            QStringLiteral("Only %1 of %2 bytes were written").arg(st.st_size).arg(bytes.size()));
    }
    if (!file.commit()) {
        throw cannotWrite(fileName, file.errorString());
    }
}

}  // namespace

void writeOutputFile(const QString& fileName, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw cannotWrite(fileName, QStringLiteral("It is a folder"));
        }
        if (S_ISBLK(st.st_mode)) {
            throw cannotWrite(fileName, QStringLiteral("It is a block device, not a file"));
        }
        if (S_ISSOCK(st.st_mode)) {
            throw cannotWrite(fileName, QStringLiteral("It is a socket, not a file"));
        }
        if (!S_ISREG(st.st_mode) && writeIntoDevice(fileName, bytes)) {
            return;
        }
    }
    replaceRegularFile(fileName, bytes);
}

void writeStandardOutput(const QByteArray& bytes) {
    std::fflush(stdout);  // whatever went through stdio goes first
    const int error = writeAll(STDOUT_FILENO, bytes);
    if (error != 0) {
        throw Error(
            QStringLiteral("Cannot write to standard output. %1").arg(qt_error_string(error)));
    }
}

}  // namespace invoice
