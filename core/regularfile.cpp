#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QFile>

#include "platform.h"

namespace invoice {

namespace {

// The texts of the files' messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Files)
};

// Why a file could not be opened, in the words a user reads after the file's name.
QString reasonOf(int error) {
    switch (error) {
        case ENOENT:
            return Text::tr("no such file");
        case ENOTDIR:
            return Text::tr("a part of its path is not a folder");
        case ELOOP:
            return Text::tr("too many levels of links");
        case EACCES:
        case EPERM:
            return Text::tr("permission denied");
        case ENAMETOOLONG:
            return Text::tr("the name is too long");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

}  // namespace

RegularFile openRegularFile(const QString& path) {
    RegularFile result;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        result.reason = reasonOf(ENOENT);
        return result;
    }
    // The descriptor is looked at, not the name: what was opened is what is read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.reason = reasonOf(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.reason = reasonOf(errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = RegularFile::Status::NotRegular;
        result.kind = fileKindOf(st.st_mode);
        result.directory = S_ISDIR(st.st_mode);
        result.reason = result.directory ? Text::tr("it is a folder")
                                         : Text::tr("it is %1, not a file").arg(result.kind);
        return result;
    }
    // A regular file reads the same either way; blocking mode is what QFile expects.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.reason = reasonOf(errno);
        ::close(fd);
        return result;
    }
    result.status = RegularFile::Status::Opened;
    result.fd = fd;
    result.size = qint64(st.st_size);
    return result;
}

}  // namespace invoice
