#pragma once

// The operating system's services the program uses outside its file output and the opening
// of regular files (outputfile.h, regularfile.h): terminals, signals, waiting on a socket, a
// library already loaded, a file's identity. Everything that needs a POSIX header is here or
// in those two.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace invoice {

enum class StandardStream { Output, Error };

// Whether standard output or standard error is a terminal.
bool isTerminal(StandardStream stream);

// A write beyond the file-size limit (ulimit -f) fails with EFBIG instead of ending the program.
void ignoreFileSizeLimitSignal();

// Waits until the socket can be read (or written too, when writable), at most timeoutMs
// milliseconds (-1: no limit). An interrupted wait is taken up again for the time left.
enum class SocketWait { Ready, TimedOut, Failed };
SocketWait waitForSocket(int socket, bool writable, int timeoutMs, QString& failure);

// A symbol of a shared library the process has already loaded (none when it has not): loads
// nothing new.
class LoadedLibrary {
  public:
    explicit LoadedLibrary(const char* soname);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool isLoaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;

  private:
    void* handle_ = nullptr;
};

// Opens the shared module at path, kept loaded for the rest of the run, and returns the address
// of its symbol. Nothing, with the loader's reason in failure, when the module cannot be opened
// or does not have the symbol.
void* moduleSymbol(const QString& path, const char* symbol, QString& failure);

// A file's identity, size and time of its last change: equal stamps tell that it has not been
// written in between. Nothing when the file cannot be looked at.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const QString& path);

// Closes a file descriptor the program opened.
void closeDescriptor(int fd);

// What a file that is no regular file is, in the words of the program's messages, from the file
// type bits of its mode (st_mode): "a folder", "a symbolic link", "a FIFO", "a character device",
// "a block device", "a socket", else "not a regular file".
QString fileKindOf(quint32 mode);

}  // namespace invoice
