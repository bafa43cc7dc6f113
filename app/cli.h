#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "amountwords.h"

namespace invoice {

// What the command line asks for.
struct CommandLine {
    enum class Action { Window, Render, Help, Version };
    Action action = Action::Window;
    QString connectionString;  // --connection
    bool hasConnection = false;
    QString connectionFile;  // --connection-file; "-" is standard input
    bool hasConnectionFile = false;
    bool verbose = false;
    QString invoiceNumber;
    QString words;
    // --words auto / auto-zh: the words are made from each invoice's total, in this language.
    std::optional<WordsLanguage> madeWords;
    QString marksFile;
    bool hasMarks = false;
    QString pdfFile;
    bool print = false;
    QString printerName;
    bool strict = false;  // a finding of the pre-print check is an error
};

// Parses the arguments (without the program name). Returns nothing and sets error to a
// one-line reason when they do not follow the grammar.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString& error);

QString usageText(const QString& programName);

// Writes text to a standard stream as UTF-8, at once.
void writeTo(FILE* stream, const QString& text);
// An error of a run without windows, as Unix tools tell one: "invoice: MESSAGE" and a line end
// on standard error.
void printError(const QString& message);

// The exit statuses of the command line.
enum ExitStatus { ExitOk = 0, ExitError = 1, ExitNoData = 2, ExitFindings = 3, ExitUsage = 64 };

}  // namespace invoice
