#pragma once

#include <QByteArray>
#include <QString>

namespace invoice {

// Writing what the program makes (a PDF, a page file) as one whole: the content is complete
// before the first byte goes out, and a failure anywhere throws Error, never a half-written file.
//
// What fileName names decides how:
// - a regular file, or nothing yet: the bytes go to a new file beside it, which is written,
//   flushed, synced to the disk and checked for its size before it takes the name. On any
//   failure (disk full, quota, file-size limit, I/O error) the file that was there stays exactly
//   as it was, and nothing else is left behind;
// - a character device (/dev/null, /dev/full, a terminal) or a FIFO: written into directly, as
//   it is not a file to replace; a short write is an error;
// - a folder, a block device or a socket: refused.
// Throws Error naming the file.
void writeOutputFile(const QString& fileName, const QByteArray& bytes);

// Writes the bytes to standard output, all of them, and flushes it. Throws Error.
void writeStandardOutput(const QByteArray& bytes);

}  // namespace invoice
