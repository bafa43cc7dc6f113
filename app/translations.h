// The language of the interface: the program's own texts and those of Qt's dialogs, in the
// user's language where a translation is installed. The printed invoice never changes with it.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

namespace invoice {

// The languages the user reads, best first, as the messages locale names them: LANGUAGE (a
// colon-separated list), then LC_ALL, LC_MESSAGES and LANG. Empty when the messages locale is C
// or POSIX: a script that sets LC_ALL=C gets the English texts whatever LANGUAGE says, as with
// the system's own programs.
QStringList interfaceLanguages();

// The folders searched for the program's translations: share/invoice/translations of the
// installed program's prefix, then translations/ beside the executable (the build tree).
QStringList translationFolders(const QString& executableFolder);

// The program's translation and Qt's own for the interface languages. Made once the first
// application object stands (the folder of the executable needs it) and installed into each
// application object of the run.
class InterfaceTranslations {
  public:
    // Loads the translations found; none found leaves the English texts.
    void load(const QStringList& languages, const QStringList& folders, const QString& qtFolder);
    // Installs what was loaded into the application object that stands now.
    void install();
    // The file of the program's translation loaded, or empty.
    QString programFile() const { return program_.filePath(); }

  private:
    QTranslator program_;
    QTranslator qt_;
};

}  // namespace invoice
