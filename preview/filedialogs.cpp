/*
 * Opens the save and open file dialogs in the folder used last, and after each accepted choice
 * records the chosen file's folder twice: in memory for this run and in a per-user settings file.
 * lastUsedFolder looks at this run's folder first, then the stored one, then the working folder.
 * suggestedFileName turns an invoice number into a file name that can be offered. The save
 * dialog's caller gets the extension added when the dialog returns a name without one, and is
 * asked before a file of that name is replaced.
 */
#include "filedialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "messages.h"

namespace invoice {
namespace {

// The texts of this file.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::FileDialogs)
};

// Counted in UTF-16 units; a surrogate pair cut at this limit is dropped whole.
constexpr int kMaxNumberLength = 64;
const QString kFolderKey = QStringLiteral("files/folder");

// The program's state, kept apart from the connection's configuration file.
QSettings stateFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("invoice"),
                     QStringLiteral("preview"));
}

// The folder chosen during this run, empty until the first accepted dialog; it is read before the
// settings file.
QString& folderOfThisRun() {
    static QString folder;
    return folder;
}

void rememberFolder(const QString& fileName) {
    const QString folder = QFileInfo(fileName).absolutePath();
    folderOfThisRun() = folder;
    // The settings object goes out of scope at the end of this line, which writes the value out
    // for later runs.
    stateFile().setValue(kFolderKey, folder);
}

// The dialog's own question did not come (a native dialog that leaves the extension to the
// program): asked here, No the default.
bool mayReplace(QWidget* parent, const QString& fileName) {
    // A name that no file has needs no question.
    if (!QFileInfo::exists(fileName)) {
        return true;
    }
    return QMessageBox::warning(parent, applicationTitle(QCoreApplication::applicationFilePath()),
                                Text::tr("%1 already exists.\nDo you want to replace it?")
                                    .arg(QFileInfo(fileName).fileName()),
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

QString suggestedFileName(const QString& invoiceNumber, const QString& extension) {
    // Example: "  A/B 12 " becomes "A/B 12", then "A_B_12", giving "invoice-A_B_12.pdf" for the
    // extension "pdf".
    QString number = invoiceNumber.trimmed().left(kMaxNumberLength);
    // left() may have cut between the two halves of a pair: the lone high half is dropped rather
    // than turned into '_'.
    if (number.size() == kMaxNumberLength && number.back().isHighSurrogate()) {
        number.chop(1);
    }
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number[i];
        const bool pair =
            c.isHighSurrogate() && i + 1 < number.size() && number[i + 1].isLowSurrogate();
        // A pair is judged by its full code point, so letters outside the basic plane stay; a lone
        // surrogate is neither letter nor digit and becomes '_'.
        const char32_t code = pair ? QChar::surrogateToUcs4(c, number[i + 1]) : c.unicode();
        const bool kept = QChar::isLetterOrNumber(code) || c == u'-' || c == u'_' || c == u'.';
        if (pair) {
            if (!kept) {
                // The two units become one '_', and the loop goes on with the unit after it.
                number.replace(i, 2, u'_');
            } else {
                // Skips the low half, already judged with its high half.
                ++i;
            }
        } else if (!kept) {
            number[i] = u'_';
        }
    }
    const QString base =
        number.isEmpty() ? QStringLiteral("invoice") : QStringLiteral("invoice-") + number;
    return base + u'.' + extension;
}

QString lastUsedFolder() {
    QString folder = folderOfThisRun();
    if (folder.isEmpty()) {
        folder = stateFile().value(kFolderKey).toString();
    }
    // A stored folder that has since been removed, or is not a folder, gives the working folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return QDir::currentPath();
    }
    return folder;
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                        const QString& extension, const QString& suggestedName) {
    QFileDialog dialog(parent, caption, lastUsedFolder(), filter);
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog completes a name typed without extension before it asks whether to replace
    // the file of that name.
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(suggestedName);
    // Cancelling, or an accepted dialog without a file, gives the empty name and leaves the
    // remembered folder as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    QString name = dialog.selectedFiles().constFirst();
    // Only a name still without a suffix gets the extension here, so "report.txt" comes back as
    // typed even when extension is "pdf".
    if (QFileInfo(name).suffix().isEmpty()) {
        name += u'.' + extension;
        if (!mayReplace(parent, name)) {
            return {};
        }
    }
    rememberFolder(name);
    return name;
}

QString askOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    QFileDialog dialog(parent, caption, lastUsedFolder(), filter);
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    QString name = dialog.selectedFiles().constFirst();
    rememberFolder(name);
    return name;
}

}  // namespace invoice
