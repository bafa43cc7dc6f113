/*
 * Thin wrappers over POSIX calls: terminal checks, a signal's disposition, polling a socket, the
 * dynamic loader, a file's identity from stat, and the words for a file type. Each takes or
 * returns Qt types, so callers need no POSIX header. Errors come back as return values or through
 * a failure string, never as exceptions. The loader functions differ in ownership: a LoadedLibrary
 * only takes a new reference to a library already in the process and drops it when destroyed,
 * while a module opened by moduleSymbol stays open for the rest of the run.
 */
#include "platform.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace invoice {

bool isTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void ignoreFileSizeLimitSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

SocketWait waitForSocket(int socket, bool writable, int timeoutMs, QString& failure) {
    // POLLIN is always asked for, so a socket with data to read counts as ready even when the
    // caller waits to write.
    pollfd fd{socket, short(POLLIN | (writable ? POLLOUT : 0)), 0};
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The time left is worked out again after each interrupted poll: with timeoutMs 500 and
        // 320 ms gone, poll gets 180; once the time is spent it gets 0 and returns at once.
        const int wait = timeoutMs < 0 ? -1 : int(std::max<qint64>(0, timeoutMs - clock.elapsed()));
        const int ready = ::poll(&fd, 1, wait);
        if (ready > 0) {
            return SocketWait::Ready;
        }
        if (ready == 0) {
            return SocketWait::TimedOut;
        }
        if (errno != EINTR) {
            failure = QString::fromLocal8Bit(std::strerror(errno));
            return SocketWait::Failed;
        }
    }
}

LoadedLibrary::LoadedLibrary(const char* soname)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_NOLOAD)) {}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* LoadedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void* moduleSymbol(const QString& path, const char* symbol, QString& failure) {
    // Never closed: the objects the module makes live as long as the program.
    void* const handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        failure = reason != nullptr ? QString::fromLocal8Bit(reason) : path;
        return nullptr;
    }
    void* const address = dlsym(handle, symbol);
    if (address == nullptr) {
        const char* reason = dlerror();
        failure = reason != nullptr ? QString::fromLocal8Bit(reason) : QString::fromLatin1(symbol);
    }
    return address;
}

std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

void closeDescriptor(int fd) {
    ::close(fd);
}

static_assert(sizeof(mode_t) <= sizeof(quint32), "a file's mode fits in 32 bits");

QString fileKindOf(quint32 mode) {
    const auto type = static_cast<mode_t>(mode);
    if (S_ISDIR(type)) {
        return QCoreApplication::translate("invoice::Files", "a folder");
    }
    if (S_ISLNK(type)) {
        return QCoreApplication::translate("invoice::Files", "a symbolic link");
    }
    if (S_ISFIFO(type)) {
        return QCoreApplication::translate("invoice::Files", "a FIFO");
    }
    if (S_ISCHR(type)) {
        return QCoreApplication::translate("invoice::Files", "a character device");
    }
    if (S_ISBLK(type)) {
        return QCoreApplication::translate("invoice::Files", "a block device");
    }
    if (S_ISSOCK(type)) {
        return QCoreApplication::translate("invoice::Files", "a socket");
    }
    return QCoreApplication::translate("invoice::Files", "not a regular file");
}

}  // namespace invoice
