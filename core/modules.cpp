/*
 * Finds a shared module by trying an ordered list of folders, and returns the address of an entry
 * symbol in it or throws ModuleMissing with a translated message. The list is rebuilt on every
 * call: the folders added at run time, newest first, then the executable's folder and the module
 * folder derived from it, each kept once at its first place.
 */
#include "modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "error.h"
#include "platform.h"

namespace invoice {

namespace {

// The texts of loading a module.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Modules)
};

QStringList& addedFolders() {
    static QStringList folders;
    return folders;
}

}  // namespace

QStringList moduleFolders() {
    QStringList folders = addedFolders();
    const QString executable = QCoreApplication::applicationDirPath();
    if (!executable.isEmpty()) {
        folders << executable
                << QDir::cleanPath(executable + u'/' + QStringLiteral(INVOICE_MODULES_FROM_BIN));
    }
    folders.removeDuplicates();
    return folders;
}

void addModuleFolder(const QString& folder) {
    addedFolders().prepend(folder);
}

void* loadModule(const QString& fileName, const char* entry, const QString& purpose) {
    const QStringList folders = moduleFolders();
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (!QFileInfo::exists(path)) {
            continue;
        }
        QString failure;
        if (void* address = moduleSymbol(path, entry, failure)) {
            return address;
        }
        // The first folder that holds the file decides: a module there that fails to load is
        // reported, not skipped in favour of a later copy.
        throw ModuleMissing(
            Text::tr("The module %1 for %2 cannot be loaded: %3").arg(fileName, purpose, failure));
    }
    throw ModuleMissing(
        Text::tr("The module %1 for %2 is not installed: it is in none of %3")
            .arg(fileName, purpose,
                 folders.isEmpty() ? QStringLiteral("-") : folders.join(QStringLiteral(", "))));
}

}  // namespace invoice
