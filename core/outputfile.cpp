#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "error.h"
#include "platform.h"

namespace invoice {
namespace {

// The texts of the files' messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Files)
};

Error cannotWrite(const QString& fileName, const QString& reason) {
    return Error(Text::tr("Cannot write file %1. %2").arg(fileName, reason));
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
        throw Error(Text::tr("Cannot create file %1. %2").arg(fileName, qt_error_string(errno)));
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

// The name with every link resolved: of the file when it is there, else of its folder.
QString resolvedName(const QString& fileName) {
    const QFileInfo info(fileName);
    QString whole = info.canonicalFilePath();
    if (!whole.isEmpty()) {
        return whole;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

std::mutex protectedLock;
std::vector<QString>& protectedNames() {
    static std::vector<QString> names;
    return names;
}

// Refuses a name that is the database being read, or one of the files beside it.
void refuseProtected(const QString& fileName) {
    const std::lock_guard<std::mutex> lock(protectedLock);
    if (protectedNames().empty()) {
        return;
    }
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(fileName).constData(), &target) == 0;
    const QString resolved = resolvedName(fileName);
    for (const QString& name : protectedNames()) {
        struct stat st {};
        const bool sameFile = exists && ::stat(QFile::encodeName(name).constData(), &st) == 0 &&
                              st.st_dev == target.st_dev && st.st_ino == target.st_ino;
        if (sameFile || resolvedName(name) == resolved) {
            throw cannotWrite(fileName, Text::tr("It is the database the invoices are "
                                                 "read from, or a file of it"));
        }
    }
}

// Writes the bytes into a new file beside target and renames it to target: the entry of that
// name is replaced, never followed. With existing (the file being replaced), the new one gets
// its owner and group where the program may set them, and its mode.
void replaceRegularFile(const QString& fileName, const QByteArray& target,
                        const struct stat* existing, const QByteArray& bytes) {
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36).right(6);
        // O_EXCL and O_NOFOLLOW: a name planted beside it is never written through.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            throw Error(
                Text::tr("Cannot create file %1. %2").arg(fileName, qt_error_string(errno)));
        }
    }
    // Anything short of the whole content, on the disk, leaves the old file as it was.
    auto fail = [&](const QString& reason) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.constData());
        return cannotWrite(fileName, reason);
    };
    if (existing != nullptr) {
        // The owner first: a change of owner takes the set-user-ID bits away again.
        if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), existing->st_gid);
        }
        if (::fchmod(fd, existing->st_mode & 07777) != 0) {
            throw fail(qt_error_string(errno));
        }
    }
    // Written past any buffer, so that a failure keeps the system's reason (EFBIG, ENOSPC).
    const int error = writeAll(fd, bytes);
    if (error != 0) {
        throw fail(qt_error_string(error));
    }
    if (::fsync(fd) != 0) {
        throw fail(qt_error_string(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw fail(qt_error_string(errno));
    }
    if (st.st_size != bytes.size()) {
        throw fail(Text::tr("Only %1 of %2 bytes were written").arg(st.st_size).arg(bytes.size()));
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) {
        throw fail(qt_error_string(errno));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        throw fail(qt_error_string(errno));
    }
}

// A name the program made: a plain entry of its folder.
void writeMadeName(const QString& fileName, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw cannotWrite(fileName, Text::tr("It is %1; only a regular file there is replaced")
                                        .arg(fileKindOf(st.st_mode)));
    }
    replaceRegularFile(fileName, path, nullptr, bytes);
}

}  // namespace

void protectFromOutput(const QString& fileName) {
    const QString name = QFileInfo(fileName).absoluteFilePath();
    const std::lock_guard<std::mutex> lock(protectedLock);
    for (const QString& file : {name, name + QStringLiteral("-wal"), name + QStringLiteral("-shm"),
                                name + QStringLiteral("-journal")}) {
        if (std::find(protectedNames().begin(), protectedNames().end(), file) ==
            protectedNames().end()) {
            protectedNames().push_back(file);
        }
    }
}

void writeOutputFile(const QString& fileName, const QByteArray& bytes, OutputName name) {
    refuseProtected(fileName);
    if (name == OutputName::Made) {
        writeMadeName(fileName, bytes);
        return;
    }
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw cannotWrite(fileName, Text::tr("It is a folder"));
        }
        if (S_ISBLK(st.st_mode)) {
            throw cannotWrite(fileName, Text::tr("It is a block device, not a file"));
        }
        if (S_ISSOCK(st.st_mode)) {
            throw cannotWrite(fileName, Text::tr("It is a socket, not a file"));
        }
        if (!S_ISREG(st.st_mode) && writeIntoDevice(fileName, bytes)) {
            return;
        }
        // A link the user named: the file it leads to is the one replaced.
        const QString resolved = QFileInfo(fileName).canonicalFilePath();
        replaceRegularFile(fileName, resolved.isEmpty() ? path : QFile::encodeName(resolved), &st,
                           bytes);
        return;
    }
    replaceRegularFile(fileName, path, nullptr, bytes);
}

void writeStandardOutput(const QByteArray& bytes) {
    std::fflush(stdout);  // whatever went through stdio goes first
    const int error = writeAll(STDOUT_FILENO, bytes);
    if (error != 0) {
        throw Error(Text::tr("Cannot write to standard output. %1").arg(qt_error_string(error)));
    }
}

}  // namespace invoice
