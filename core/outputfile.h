#pragma once

#include <QByteArray>
#include <QString>

namespace invoice {

// Who chose the name of a file the program writes.
enum class OutputName {
    // The user (--pdf FILE, the preview's Export and Save): a link there is followed, a device
    // or a FIFO is written into, and a file replaced keeps its mode, owner and group.
    Given,
    // The program itself (--pdf-dir's invoice-NUMBER.pdf): a plain entry of its folder. Only a
    // regular file there is replaced, by a file of its own; a link, a FIFO, a device or a
    // folder at that name is refused, never followed or written into.
    Made,
};

// Writing what the program makes (a PDF, a page file) as one whole: the content is complete
// before the first byte goes out, and a failure anywhere throws Error, never a half-written file.
//
// What fileName names decides how (for a name the user gave):
// - a regular file, or nothing yet: the bytes go to a new file beside it, which is written,
//   flushed, synced to the disk and checked for its size before it takes the name. On any
//   failure (disk full, quota, file-size limit, I/O error) the file that was there stays exactly
//   as it was, and nothing else is left behind. A file replaced keeps its mode, and its owner
//   and group as far as the program may set them;
// - a character device (/dev/null, /dev/full, a terminal) or a FIFO: written into directly, as
//   it is not a file to replace; a short write is an error;
// - a folder, a block device or a socket: refused.
// A name that is the database being read, or a file SQLite keeps beside it, is refused whatever
// the name (see protectFromOutput). Throws Error naming the file.
void writeOutputFile(const QString& fileName, const QByteArray& bytes,
                     OutputName name = OutputName::Given);

// Names a file that no output of this run may be: the database being read. The file itself, the
// -wal, -shm and -journal files beside it, by what they are (the same device and inode) and by
// their names with every link resolved.
void protectFromOutput(const QString& fileName);

// Writes the bytes to standard output, all of them, and flushes it. Throws Error.
void writeStandardOutput(const QByteArray& bytes);

}  // namespace invoice
