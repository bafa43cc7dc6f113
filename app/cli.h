#pragma once

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "amountwords.h"

namespace invoice {

// What the command line asks for.
struct CommandLine {
    // Pages: a saved page file, in the preview or (--pdf) written as a PDF.
    enum class Action { Window, Render, Pages, Help, Version };
    Action action = Action::Window;
    QString connectionString;  // --connection
    bool hasConnection = false;
    QString connectionFile;  // --connection-file; "-" is standard input
    bool hasConnectionFile = false;
    bool verbose = false;
    QStringList invoiceNumbers;  // --invoice, each as typed, in order
    QString invoicesFile;        // --invoices; "-" is standard input
    bool hasInvoicesFile = false;
    QString words;
    // --words auto / auto-zh: the words are made from each invoice's total, in this language.
    std::optional<WordsLanguage> madeWords;
    QString marksFile;
    bool hasMarks = false;
    QString pdfFile;
    QString pdfDir;  // --pdf-dir: one file per invoice
    bool pdfA = false;
    bool print = false;
    QString printerName;
    int copies = 1;    // --copies, 1 to 999
    int fromPage = 0;  // --pages FROM-TO or --pages N; 0: all pages
    int toPage = 0;
    bool strict = false;  // a finding of the pre-print check is an error
    QString localeName;   // --locale: the locale of the report's numbers and date
    bool hasLocale = false;
    QString pageFile;  // FILE: a saved page file to open (or, with --pdf, to write as a PDF)
};

// The options of the command line: one table (cli.cpp) gives their names, what they take and
// their lines in --help.
enum class OptionId {
    Connection,
    ConnectionFile,
    Invoice,
    Invoices,
    Words,
    Marks,
    Pdf,
    PdfDir,
    PdfA,
    Print,
    Printer,
    Copies,
    Pages,
    Strict,
    Locale,
    Verbose,
    Help,
    Version,
};
enum class OptionKind {
    Flag,      // takes no value, given at most once
    Value,     // takes a value, given at most once
    Repeated,  // takes a value, may be given again
};

// The options as given, before they are checked against each other.
struct GivenOptions {
    QHash<OptionId, QStringList> values;  // the values, in order
    QSet<OptionId> seen;
    int total = 0;     // options given, repeats counted, and the page file
    QString pageFile;  // the one argument that is no option: a page file
    bool hasPageFile = false;
    bool count(OptionId id) const { return seen.contains(id); }
    QString value(OptionId id) const { return values.value(id).value(0); }
};

// Parses the arguments (without the program name): first each option by the table
// (readOptions: its name, its value as the next argument or after "="), then the options
// together (validateOptions: what needs what, what excludes what, the values of --copies and
// --pages). Returns nothing and sets error to a one-line reason when they do not follow the
// grammar.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString& error);
std::optional<GivenOptions> readOptions(const QStringList& arguments, QString& error);
std::optional<CommandLine> validateOptions(const GivenOptions& given, QString& error);

// The locale a name such as "de_DE", "en_US.UTF-8" or "C" stands for, or nothing when Qt does
// not know its language, or not in the territory named (Qt would quietly take another).
std::optional<QLocale> localeNamed(const QString& name);

// The names the table knows ("--connection", ..., "-h"), for checks of the manual page and of
// completions.
QStringList optionNames();

QString usageText(const QString& programName);

// Whether the command line asks for a batch: several invoices, or a list of them. A batch
// tells each message with its invoice number and ends with a summary.
bool isBatch(const CommandLine& commandLine);

// The longest line of an invoice list, in bytes: an invoice number is short.
constexpr qsizetype kLongestListLine = 4096;
// The most an invoice list may be, in MiB: an endless input (/dev/zero) ends the run.
constexpr qint64 kLargestListMiB = 256;
// The most numbers, and bytes of them, one run takes from a list.
constexpr qsizetype kMostListedNumbers = 1000000;
constexpr qint64 kMostListedMiB = 16;

// An invoice list as read: its numbers, and a message for each line too long to be one (that
// entry's error; the others go on).
struct InvoiceList {
    QStringList numbers;
    QStringList refused;
};

// The invoice numbers of an --invoices file ("-": standard input): one a line, blanks around
// it taken off; blank lines and lines starting with # are skipped, a line longer than
// kLongestListLine bytes is refused. Throws Error when the list cannot be read, is larger than
// kLargestListMiB or holds more numbers than kMostListedNumbers or kMostListedMiB.
InvoiceList readInvoiceList(const QString& fileName);

// Writes text to a standard stream as UTF-8, at once.
void writeTo(FILE* stream, const QString& text);
// An error of a run without windows, as Unix tools tell one: "invoice: MESSAGE" and a line end
// on standard error.
void printError(const QString& message);

// The exit statuses of the command line.
enum ExitStatus { ExitOk = 0, ExitError = 1, ExitNoData = 2, ExitFindings = 3, ExitUsage = 64 };

}  // namespace invoice
