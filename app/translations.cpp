/*
 * Picks and loads the interface's translation files. interfaceLanguages reads the messages locale
 * from LC_ALL, LC_MESSAGES and LANG in turn and gives up on C or POSIX; otherwise LANGUAGE, when
 * set, supplies the ordered list. findTranslation walks each language's candidate names through
 * every folder and returns the first existing file. InterfaceTranslations::load fills both
 * translators from it, and install then adds the non-empty ones to the running application.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace invoice {
namespace {

// "C.UTF-8" and "C@euro" count as plain too.
bool isPlainLocale(const QString& name) {
    return name == QLatin1String("C") || name == QLatin1String("POSIX") ||
           name.startsWith(QLatin1String("C.")) || name.startsWith(QLatin1String("C@"));
}

// "zh_TW.UTF-8@variant" and "zh-TW" -> "zh_TW".
QString bareName(const QString& language) {
    return language.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'-', u'_');
}

// The file names a language is looked for under: "zh_TW", then "zh". A Chinese written in
// traditional characters (zh_HK, zh_MO) reads the Taiwanese translation before none at all.
QStringList candidateNames(const QString& language) {
    // Example: "zh_HK.UTF-8" gives zh_HK, then zh_TW, then zh.
    const QString name = bareName(language);
    QStringList names{name};
    if (name.startsWith(QLatin1String("zh_")) && name != QLatin1String("zh_TW") &&
        QLocale(name).script() == QLocale::TraditionalChineseScript) {
        names << QStringLiteral("zh_TW");
    }
    // A name without an underscore is its own base and is not listed twice.
    const QString base = name.section(u'_', 0, 0);
    if (base != name) {
        names << base;
    }
    return names;
}

// The first file prefix_NAME.qm in the folders for the languages, best first; English, the
// language the program is written in, ends the search.
QString findTranslation(const QString& prefix, const QStringList& languages,
                        const QStringList& folders) {
    for (const QString& language : languages) {
        // English reached before any file ends the search, so "en:fr" keeps the built-in English
        // even when a French file exists.
        if (bareName(language).section(u'_', 0, 0) == QLatin1String("en")) {
            return {};
        }
        for (const QString& name : candidateNames(language)) {
            for (const QString& folder : folders) {
                QString file = QDir(folder).filePath(QStringLiteral("%1_%2.qm").arg(prefix, name));
                if (QFileInfo(file).isFile()) {
                    return file;
                }
            }
        }
    }
    return {};
}

}  // namespace

QStringList interfaceLanguages() {
    QString messages = qEnvironmentVariable("LC_ALL");
    if (messages.isEmpty()) {
        messages = qEnvironmentVariable("LC_MESSAGES");
    }
    if (messages.isEmpty()) {
        messages = qEnvironmentVariable("LANG");
    }
    if (messages.isEmpty() || isPlainLocale(messages)) {
        return {};
    }
    // Empty entries, as in "fr::de", are skipped; LANGUAGE is read only after the C check, so
    // LC_ALL=C still wins.
    const QStringList listed = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    return listed.isEmpty() ? QStringList{messages} : listed;
}

QStringList translationFolders(const QString& executableFolder) {
    return {QDir::cleanPath(executableFolder + QStringLiteral("/../share/invoice/translations")),
            QDir::cleanPath(executableFolder + QStringLiteral("/translations"))};
}

// A file that fails to load leaves its translator empty, which install skips.
void InterfaceTranslations::load(const QStringList& languages, const QStringList& folders,
                                 const QString& qtFolder) {
    if (const QString file = findTranslation(QStringLiteral("invoice"), languages, folders);
        !file.isEmpty()) {
        (void)program_.load(file);
    }
    if (const QString file = findTranslation(QStringLiteral("qtbase"), languages, {qtFolder});
        !file.isEmpty()) {
        (void)qt_.load(file);
    }
}

void InterfaceTranslations::install() {
    // Qt queries the most recently installed translator first, so the program's texts take
    // precedence over Qt's.
    for (QTranslator* translator : {&qt_, &program_}) {
        if (!translator->isEmpty()) {
            QCoreApplication::installTranslator(translator);
        }
    }
}

}  // namespace invoice
