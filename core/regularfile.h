#pragma once

#include <QString>

namespace invoice {

// A file opened for reading that is known to be a regular file: a FIFO, a device, a folder or
// a socket is looked at without blocking and refused, so that a name like x.bmp given to a FIFO
// with no writer or to /dev/zero cannot hang the program or feed it endless bytes.
struct RegularFile {
    enum class Status { Opened, CannotOpen, NotRegular };
    Status status = Status::CannotOpen;
    int fd = -1;             // Opened: a descriptor in blocking mode, the caller's to close
    qint64 size = 0;         // Opened: the size in bytes when it was opened
    QString kind;            // NotRegular: what it is instead (fileKindOf: "a FIFO", ...)
    bool directory = false;  // NotRegular: a folder
    QString reason;          // CannotOpen and NotRegular: why, in words ("no such file")
};

// Opens path read-only with O_NONBLOCK (an open of a FIFO without a writer returns at once),
// looks at what the descriptor is, and keeps it only when it is a regular file.
RegularFile openRegularFile(const QString& path);

}  // namespace invoice
