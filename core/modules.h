#pragma once

// The program's shared modules: the parts that need a library most runs do without (libpq for
// PostgreSQL, Qt Widgets for the windows, libcups for printing) are loaded when a run needs
// them. They are installed in lib/invoice/ under the program's prefix (the library folder of
// the platform: lib/x86_64-linux-gnu/invoice/ on Debian) and found relative to the executable;
// in the build tree they are beside it.

#include <QString>
#include <QStringList>

namespace invoice {

// The folders searched for a module, in order: those added, the executable's folder (the build
// tree), the installed program's module folder.
QStringList moduleFolders();

// Adds a folder searched first: programs outside the executable's folder (the tests).
void addModuleFolder(const QString& folder);

// The address of the symbol entry of the module fileName, which the run needs for purpose (the
// database engine, "windows", "printing through CUPS"). Throws Error naming both when the
// module is missing or cannot be loaded.
void* loadModule(const QString& fileName, const char* entry, const QString& purpose);

}  // namespace invoice
