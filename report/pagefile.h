#pragma once

#include <QString>

#include "content.h"

namespace invoice {

// The page file of the print preview (.ipf): the invoice the pages show, from which loading
// generates the same pages again.

// Writes content to fileName as writeOutputFile does (outputfile.h): a file of that name is
// replaced only by a complete one. Throws Error.
void savePageFile(const QString& fileName, const ReportContent& content);

// Reads the invoice of a page file. A file that cannot be read, is not a page file, has another
// format version or is damaged in any way throws Error naming the file.
ReportContent loadPageFile(const QString& fileName);

}  // namespace invoice
