#pragma once

#include <QString>

class QWidget;

namespace invoice {

// The file dialogs of the preview's Save Pages, Load Pages and Export PDF.

// The name a dialog suggests for the invoice: "invoice-NUMBER.EXTENSION". Of the number, letters
// and digits (of any script), '-', '_' and '.' are kept and every other character (a slash, a
// space, a control character, a character Windows file shares refuse) becomes '_'; at most 64
// characters are kept. Without a number: "invoice.EXTENSION".
QString suggestedFileName(const QString& invoiceNumber, const QString& extension);

// Asks where to save, in the folder last used, suggesting suggestedName. A name typed without
// extension gets extension before the dialog checks whether a file of that name is there, so
// no file is replaced without the user saying so. Returns the chosen file's name, or the empty
// text when the user cancels.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                        const QString& extension, const QString& suggestedName);

// Asks for an existing file to open, in the folder last used. Returns the empty text when the
// user cancels.
QString askOpenFileName(QWidget* parent, const QString& caption, const QString& filter);

// The folder last used by these dialogs: remembered for the run and, across runs, in the
// program's own state file, $XDG_CONFIG_HOME/invoice/preview.conf (key folder in [files];
// apart from the connection's invoice.conf). A folder that no longer exists gives the current
// working folder.
QString lastUsedFolder();

}  // namespace invoice
