/*
 * Parses the invoice program's command line in two passes: readOptions looks each argument up in
 * the kOptions table and collects a GivenOptions, then validateOptions copies those values into a
 * CommandLine and checks them against each other to choose one action (help, version, a page file,
 * the main window or rendering invoices). parseCommandLine runs the two passes in that order, and
 * any failure leaves a one-line reason in error. The same table also feeds the --help text and
 * optionNames. The file also reads an --invoices list in fixed-size chunks under byte, line and
 * count limits, maps locale names to a QLocale, and writes text and errors to the standard
 * streams.
 */
#include "cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <utility>

#include "error.h"
#include "messages.h"

namespace invoice {
namespace {

// The texts of the command line.
struct Text {
    // Gives Text a static tr() in the context "invoice::CommandLine", the same context the
    // QT_TRANSLATE_NOOP marks in kOptions and the translate() call in optionHelp use, so every
    // text of this file is looked up in one place.
    Q_DECLARE_TR_FUNCTIONS(invoice::CommandLine)
};

// A page number: digits only, from 1.
bool parsePage(const QString& text, int& page) {
    // Accepts 1 to 6 digits only. The c < 0x80 test drops the non-ASCII digits that QChar::isDigit
    // also accepts, and the length cap keeps toInt within int, with 999999 as the largest value.
    // Empty text fails here; "0" and "000" pass this test but fail the page >= 1 check below.
    if (text.isEmpty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isDigit() && c < u'\x80';
        })) {
        return false;
    }
    page = text.toInt();
    return page >= 1;
}

// "N" or "FROM-TO" with FROM <= TO.
bool parsePages(const QString& text, int& from, int& to) {
    // Only the first dash splits the text. "2-5" gives from 2 and to 5; "3" gives 3 to 3. "-5"
    // fails on its empty left side, "5-2" fails on from <= to, and "2-3-4" fails because its right
    // side "3-4" is not all digits.
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0) {
        if (!parsePage(text, from)) {
            return false;
        }
        to = from;
        return true;
    }
    return parsePage(text.left(dash), from) && parsePage(text.mid(dash + 1), to) && from <= to;
}

}  // namespace

// True for any --invoices file, even one holding a single number, and for two or more --invoice
// options; a single --invoice is not a batch.
bool isBatch(const CommandLine& commandLine) {
    return commandLine.hasInvoicesFile || commandLine.invoiceNumbers.size() > 1;
}

InvoiceList readInvoiceList(const QString& fileName) {
    QFile file;
    // "-" wraps the already open stdin stream. Otherwise the comma operator sets the file name
    // before open() runs, so both branches yield the bool of open().
    const bool standardInput = fileName == QLatin1String("-");
    const bool opened = standardInput
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(fileName), file.open(QIODevice::ReadOnly));
    // Built as a lambda so that errorString() is read when the error is thrown, for the failed
    // open or the failed read, and not when the lambda is defined.
    const auto cannotRead = [&] {
        return Error(
            Text::tr("Cannot read the invoice list %1: %2").arg(fileName, file.errorString()));
    };
    if (!opened) {
        throw cannotRead();
    }
    InvoiceList list;
    // A line is kept up to one byte past the longest allowed, and only counted beyond it: a
    // line of any length takes no more memory than that.
    QByteArray line;
    // Counts every byte of the current line, including the ones not kept in line and a CR before
    // the newline, so the length in a refusal is the line's real length.
    qint64 lineLength = 0;
    qint64 lineNumber = 0;
    // The sum of the byte lengths of the accepted numbers, checked against kMostListedMiB.
    qint64 kept = 0;
    const QString listName = standardInput ? Text::tr("on standard input") : fileName;
    const auto endOfLine = [&] {
        ++lineNumber;
        // Only the first line can carry the mark. Its three bytes are also taken off lineLength,
        // so they do not count toward the 4096-byte limit.
        if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF")) {  // the mark some editors write
            line.remove(0, 3);
            lineLength -= 3;
        }
        // Decoded from at most kLongestListLine + 1 kept bytes. trimmed() removes surrounding
        // blanks, including the CR of a CR LF line end.
        const QString text = QString::fromUtf8(line).trimmed();
        // The # test runs on the trimmed text and before the length test, so an indented or
        // overlong comment line is skipped without a refusal.
        if (!text.startsWith(u'#')) {
            // An overlong line does not stop the list. It adds one message with the list name,
            // line number and full byte length, and reading goes on.
            if (lineLength > kLongestListLine) {
                list.refused << Text::tr(
                                    "%1, line %2: the line is %3 bytes long; an invoice "
                                    "number has at most %4")
                                    .arg(standardInput ? Text::tr("standard input") : fileName)
                                    .arg(lineNumber)
                                    .arg(lineLength)
                                    .arg(kLongestListLine);
            } else if (!text.isEmpty()) {
                list.numbers << text;
                kept += lineLength;
                // The limits are the 1,000,001st number, or kept bytes beyond 16 << 20 =
                // 16,777,216. Either one throws and ends reading the whole list, unlike an
                // overlong line.
                if (list.numbers.size() > kMostListedNumbers || kept > (kMostListedMiB << 20)) {
                    throw Error(Text::tr("The invoice list %1 holds more numbers than one run "
                                         "takes (at most %2, and %3 MiB of them); split it "
                                         "into several runs")
                                    .arg(listName)
                                    .arg(kMostListedNumbers)
                                    .arg(kMostListedMiB));
                }
            }
        }
        // Resets the state shared with the chunk loop so that the next line starts empty at length
        // zero.
        line.clear();
        lineLength = 0;
    };
    // Reads 64 KiB at a time. The buffer can stay uninitialized because only its first n bytes,
    // just filled by read(), are looked at.
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        // A negative count is a read error and throws with the file's error text; zero is the end
        // of the input.
        if (n < 0) {
            throw cannotRead();
        }
        if (n == 0) {
            break;
        }
        total += n;
        // total counts every byte read, blank, comment and overlong lines included. It is checked
        // after each chunk, so reading stops within one chunk of 256 << 20 = 268,435,456 bytes.
        if (total > (kLargestListMiB << 20)) {
            throw Error(Text::tr("The invoice list %1 is larger than %2 MiB; split it "
                                 "into several runs")
                            .arg(listName)
                            .arg(kLargestListMiB));
        }
        const char* p = chunk.constData();
        const char* const end = p + n;
        while (p < end) {
            // Finds the next newline in what is left of the chunk. With none, the rest of the
            // chunk is a partial line: its bytes are added, the loop breaks to read the next
            // chunk, and line and lineLength carry the line over.
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = newline != nullptr ? newline : end;
            const qint64 piece = stop - p;
            // How many more bytes line may take before it holds kLongestListLine + 1. For example,
            // with 4000 bytes kept and a 200-byte piece, room is 97: 97 bytes are appended,
            // lineLength becomes 4200, and the line is later refused.
            const qint64 room = kLongestListLine + 1 - qint64(line.size());
            if (room > 0) {
                line.append(p, qsizetype(std::min(piece, room)));
            }
            lineLength += piece;
            if (newline == nullptr) {
                break;
            }
            endOfLine();
            p = newline + 1;
        }
    }
    // Ends a last line that has no newline. After a final newline lineLength is 0, so no empty
    // extra line is counted.
    if (lineLength > 0) {
        endOfLine();
    }
    return list;
}

// Writes the UTF-8 bytes as they are, with no line end added, and flushes so that the text shows
// at once even on a buffered stream.
void writeTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Passes the message through shownMessage before prefixing the program name and ending the line on
// stderr.
void printError(const QString& message) {
    writeTo(stderr, QStringLiteral("invoice: %1\n").arg(shownMessage(message)));
}

namespace {

// The options, in the order --help lists them. Each has the rows it shows in --help: its tag
// ("--connection STRING") and the lines of its description.
struct HelpRow {
    // Printed after a two-space indent, in the tag column of --help.
    const char* tag;
    const char* text;  // lines joined by \n, each indented under the description column
};

// One entry per option. Its kind tells readOptions whether a value follows and whether a repeat is
// allowed; help holds one row or several (--words has three).
struct OptionDef {
    OptionId id;
    const char* name;   // "--connection"
    const char* alias;  // "-h", or nullptr
    OptionKind kind;
    std::initializer_list<HelpRow> help;
};

// The one table of options, in --help order. QT_TRANSLATE_NOOP only marks the description texts
// for translation; optionHelp translates them when it builds the text.
const OptionDef kOptions[] = {
    {OptionId::Connection,
     "--connection",
     nullptr,
     OptionKind::Value,
     {{"--connection STRING",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "ADO-style connection string, e.g.\n\"Provider=SQLite;Data Source=sales.sqlite\"")}}},
    {OptionId::ConnectionFile,
     "--connection-file",
     nullptr,
     OptionKind::Value,
     {{"--connection-file FILE",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "the connection string is the first line of FILE\n(- reads it from standard input)")}}},
    {OptionId::Invoice,
     "--invoice",
     nullptr,
     OptionKind::Repeated,
     {{"--invoice NUMBER",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "the invoice number; renders without windows; given\nseveral times, prints them all in "
           "one run")}}},
    {OptionId::Invoices,
     "--invoices",
     nullptr,
     OptionKind::Value,
     {{"--invoices FILE",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "the invoice numbers, one a line (- reads them from\nstandard input; blank lines and # "
           "lines are skipped)")}}},
    {OptionId::Words,
     "--words",
     nullptr,
     OptionKind::Value,
     {{"--words TEXT",
       QT_TRANSLATE_NOOP("invoice::CommandLine", "the total amount in words (at most 200 bytes)")},
      {"--words auto",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "... made from the total: NINE HUNDRED FORTY NINE AND\nCENTS THIRTY TWO ONLY")},
      {"--words auto-zh",
       QT_TRANSLATE_NOOP("invoice::CommandLine",
                         "... made in Chinese: 美金玖佰肆拾玖元參角貳分整\n(auto and auto-zh in "
                         "small letters only: "
                         "--words AUTO\nprints the word AUTO)")}}},
    {OptionId::Marks,
     "--marks",
     nullptr,
     OptionKind::Value,
     {{"--marks FILE",
       QT_TRANSLATE_NOOP("invoice::CommandLine",
                         "a picture of the shipping marks (.bmp .ico .wmf .emf)")}}},
    {OptionId::Pdf,
     "--pdf",
     nullptr,
     OptionKind::Value,
     {{"--pdf FILE",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "write the invoices to FILE as one PDF, each from a new\npage; - writes it to standard "
           "output (not a terminal).\nFILE is replaced only by a complete PDF; a device or\nFIFO "
           "is "
           "written into, a folder is refused")}}},
    {OptionId::PdfDir,
     "--pdf-dir",
     nullptr,
     OptionKind::Value,
     {{"--pdf-dir DIR",
       QT_TRANSLATE_NOOP("invoice::CommandLine", "write each invoice to DIR/invoice-NUMBER.pdf")}}},
    {OptionId::PdfA,
     "--pdf-a",
     nullptr,
     OptionKind::Flag,
     {{"--pdf-a", QT_TRANSLATE_NOOP("invoice::CommandLine", "write PDF/A-1b, for the archive")}}},
    {OptionId::Print,
     "--print",
     nullptr,
     OptionKind::Flag,
     {{"--print", QT_TRANSLATE_NOOP("invoice::CommandLine",
                                    "send each invoice to the default printer, one job each")}}},
    {OptionId::Printer,
     "--printer",
     nullptr,
     OptionKind::Value,
     {{"--printer NAME", QT_TRANSLATE_NOOP("invoice::CommandLine", "... or to the printer NAME")}}},
    {OptionId::Copies,
     "--copies",
     nullptr,
     OptionKind::Value,
     {{"--copies N", QT_TRANSLATE_NOOP("invoice::CommandLine",
                                       "print N copies, 1 to 999, collated (default 1)")}}},
    {OptionId::Pages,
     "--pages",
     nullptr,
     OptionKind::Value,
     {{"--pages FROM-TO", QT_TRANSLATE_NOOP("invoice::CommandLine",
                                            "print only pages FROM to TO (or one page: --pages "
                                            "N);\na page the invoice does not have "
                                            "is an error")}}},
    {OptionId::Strict,
     "--strict",
     nullptr,
     OptionKind::Flag,
     {{"--strict",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "write or print nothing when the pre-print check finds\nsomething the page loses (exit "
           "status 3)")}}},
    {OptionId::Locale,
     "--locale",
     nullptr,
     OptionKind::Value,
     {{"--locale NAME",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "the locale of the report's numbers and date, e.g.\nde_DE or en_US (default: the "
           "system's)")}}},
    {OptionId::Verbose,
     "--verbose",
     nullptr,
     OptionKind::Flag,
     {{"--verbose",
       QT_TRANSLATE_NOOP(
           "invoice::CommandLine",
           "tell on standard error which database is used, every\nstatement with its time, the "
           "lines, pages and stage times")}}},
    {OptionId::Help,
     "--help",
     "-h",
     OptionKind::Flag,
     {{"--help", QT_TRANSLATE_NOOP("invoice::CommandLine", "show this text")}}},
    {OptionId::Version,
     "--version",
     nullptr,
     OptionKind::Flag,
     {{"--version", QT_TRANSLATE_NOOP("invoice::CommandLine", "show the version")}}},
};

// Linear search by exact, case-sensitive name or alias, with no abbreviations. It returns a
// pointer into the static table, or nullptr for an unknown name.
const OptionDef* findOption(const QString& name) {
    for (const OptionDef& def : kOptions) {
        if (name == QLatin1String(def.name) ||
            (def.alias != nullptr && name == QLatin1String(def.alias))) {
            return &def;
        }
    }
    return nullptr;
}

// The description column of --help.
constexpr int kHelpColumn = 23;

// Each row is the tag indented by two spaces and padded to kHelpColumn, then the first description
// line; later lines get a blank tag of the same width. "  --pdf FILE" (12 characters) is padded to
// 23; "  --connection-file FILE" (24) plus a two-space gap exceeds 23, so its description starts
// on the next line.
QString optionHelp() {
    QString text;
    for (const OptionDef& def : kOptions) {
        for (const HelpRow& row : def.help) {
            QString tag = QStringLiteral("  ") + QString::fromUtf8(row.tag);
            const QStringList lines =
                QCoreApplication::translate("invoice::CommandLine", row.text).split(u'\n');
            if (tag.size() + 2 > kHelpColumn) {  // too long: the description on the next line
                text += tag + u'\n';
                tag.clear();
            }
            for (const QString& line : lines) {
                text += tag.leftJustified(kHelpColumn) + line + u'\n';
                // Only the first description line shows the tag; the lines after it are indented
                // with blanks.
                tag.clear();
            }
        }
    }
    return text;
}

}  // namespace

// "C" and "POSIX" map to QLocale::c() directly. Otherwise the codeset and modifier are cut off and
// the name is split at '_' or '-': "de_DE.UTF-8" gives ["de", "DE"], and "zh_Hant_TW" gives ["zh",
// "Hant", "TW"], whose last part, "TW", is the territory that is checked.
std::optional<QLocale> localeNamed(const QString& name) {
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return QLocale::c();
    }
    // language[_territory][.codeset][@modifier], as in LANG; "-" between the parts too.
    const QStringList parts = name.section(u'.', 0, 0)
                                  .section(u'@', 0, 0)
                                  .split(QRegularExpression(QStringLiteral("[_-]")));
    // Qt gives the C locale for a language it does not know, which is refused. A known language
    // must also have the code of the first part, compared without case.
    const QLocale locale(name);
    if (locale.language() == QLocale::C ||
        QLocale::languageToCode(locale.language()).compare(parts.first(), Qt::CaseInsensitive) !=
            0) {
        return std::nullopt;
    }
    // With a territory given, the one Qt chose must have that code: for "de_XX" Qt picks some
    // other territory, and the name is refused.
    if (parts.size() > 1 &&
        QLocale::territoryToCode(locale.territory()).compare(parts.last(), Qt::CaseInsensitive) !=
            0) {
        return std::nullopt;
    }
    return locale;
}

// Each name in table order, with its alias right after it.
QStringList optionNames() {
    QStringList names;
    for (const OptionDef& def : kOptions) {
        names << QLatin1String(def.name);
        if (def.alias != nullptr) {
            names << QLatin1String(def.alias);
        }
    }
    return names;
}

// The synopsis with the program name filled in, then the option rows from the table, then the
// notes on the connection, the pre-print check, batches and exit statuses. The two blocks are
// separate tr() texts.
QString usageText(const QString& programName) {
    return Text::tr(
               "Usage: %1 [CONNECTION] [--locale NAME] [--verbose]\n"
               "       %1 [CONNECTION] INVOICES [--words TEXT] [--marks FILE]\n"
               "          (--pdf FILE|- [--pdf-a] | --pdf-dir DIR [--pdf-a]\n"
               "           | --print [--printer NAME] [--copies N] [--pages FROM-TO])\n"
               "          [--locale NAME] [--strict] [--verbose]\n"
               "       %1 FILE.ipf [--pdf FILE [--pdf-a]] [--locale NAME] [--verbose]\n"
               "       %1 --help | --version\n"
               "CONNECTION: --connection STRING | --connection-file FILE\n"
               "INVOICES:   --invoice NUMBER (one or more times) | --invoices FILE\n"
               "\n"
               "Prints a commercial invoice from the sales database.\n"
               "Without --invoice the main window opens; with a page file saved by the\n"
               "preview (FILE.ipf), the preview of its pages, or with --pdf their PDF.\n"
               "\n")
               .arg(programName) +
           optionHelp() +
           Text::tr(
               "\n"
               "Without a connection option the connection string comes from the environment\n"
               "variable INVOICE_CONNECTION, then from the key connection in the group\n"
               "[database] of ~/.config/invoice/invoice.conf, then of\n"
               "/etc/xdg/invoice/invoice.conf, then the built-in one.\n"
               "\n"
               "Before writing or printing, the pre-print check tells on standard error, one\n"
               "warning a line, every text cut by its box, number drawn smaller than its font,\n"
               "character without a glyph, clipped picture and missing amount in words, and an\n"
               "amount in words that reads another amount than the total or cannot be read.\n"
               "\n"
               "Several invoices are one run on one connection: an invoice that fails or has\n"
               "no lines is told with its number and the others go on; a summary line ends\n"
               "the run, and standard error shows the progress when it is a terminal.\n"
               "\n"
               "Exit status: 0 written or printed, 1 error, 2 no data, 3 findings with\n"
               "--strict, 64 bad arguments. Of several invoices: 1 when any failed, else 3\n"
               "when --strict stopped any, else 2 when any had no lines.\n");
}

// One pass over the arguments. "--name=value" splits at the first '=', but only after "--", so
// "-h=x" is looked up whole and is unknown. The first argument that is no option and has no
// leading '-' is the page file, and a second one is an unexpected argument. A value taken from the
// next argument is consumed with ++i, so it is never read as an option or a page file.
std::optional<GivenOptions> readOptions(const QStringList& arguments, QString& error) {
    GivenOptions given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        std::optional<QString> inlineValue;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        const OptionDef* def = findOption(arg);
        // A lone "-" or an empty argument: "-" starts with '-' and is reported as an unknown
        // option, while "" becomes the page file and is refused later by pageFileCommand.
        if (def == nullptr && !arg.startsWith(u'-') && !given.hasPageFile) {
            given.pageFile = arg;  // FILE: a saved page file
            given.hasPageFile = true;
            ++given.total;
            continue;
        }
        if (def == nullptr) {
            error = arg.startsWith(u'-') ? Text::tr("unknown option %1").arg(arg)
                                         : Text::tr("unexpected argument %1").arg(arg);
            return std::nullopt;
        }
        // operator[] creates an entry, with an empty list for a flag, so values holds a key for
        // every option given.
        QStringList& values = given.values[def->id];
        if (def->kind == OptionKind::Flag && inlineValue) {
            error = Text::tr("%1 takes no value").arg(arg);
            return std::nullopt;
        }
        // count() reads seen before this option is inserted below, so it is true only for an
        // earlier occurrence.
        if (given.count(def->id) && def->kind != OptionKind::Repeated) {
            error = Text::tr("%1 is given more than once").arg(arg);
            return std::nullopt;
        }
        given.seen.insert(def->id);
        // Counts every occurrence, repeated --invoice included; validateOptions uses it to tell
        // whether --help or --version came alone.
        ++given.total;
        if (def->kind == OptionKind::Flag) {
            continue;
        }
        if (!inlineValue && i + 1 >= arguments.size()) {
            error = Text::tr("%1 needs a value").arg(arg);
            return std::nullopt;
        }
        // The next argument is taken even if it looks like an option: "--pdf --print" makes
        // "--print" the PDF file name. An inline value may be empty ("--pdf=") and is refused by
        // the later checks.
        values << (inlineValue ? *inlineValue : arguments[++i]);
    }
    return given;
}

// Stops after readOptions when it fails; otherwise the result and any error come from
// validateOptions.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString& error) {
    const std::optional<GivenOptions> read = readOptions(arguments, error);
    if (!read) {
        return std::nullopt;
    }
    return validateOptions(*read, error);
}

namespace {

// The values of the options in their fields, keywords read; nothing checked yet.
CommandLine commandLineOf(const GivenOptions& given) {
    // Unchecked copies only. value() yields the first value, or an empty string when the option is
    // absent, because QList::value(0) on an empty list gives a default-constructed string.
    CommandLine cl;
    const auto has = [&](OptionId id) { return given.count(id); };
    const auto value = [&](OptionId id) { return given.value(id); };
    cl.hasConnection = has(OptionId::Connection);
    cl.connectionString = value(OptionId::Connection);
    cl.hasConnectionFile = has(OptionId::ConnectionFile);
    cl.connectionFile = value(OptionId::ConnectionFile);
    cl.verbose = has(OptionId::Verbose);
    // Every --invoice value, in the order given.
    cl.invoiceNumbers = given.values.value(OptionId::Invoice);
    cl.hasInvoicesFile = has(OptionId::Invoices);
    cl.invoicesFile = value(OptionId::Invoices);
    cl.words = value(OptionId::Words);
    // Keywords in small letters only, so that the word itself can still be printed.
    if (cl.words == QLatin1String("auto")) {
        cl.madeWords = WordsLanguage::English;
        cl.words.clear();
    } else if (cl.words == QLatin1String("auto-zh")) {
        cl.madeWords = WordsLanguage::Chinese;
        cl.words.clear();
    }
    cl.hasMarks = has(OptionId::Marks);
    cl.marksFile = value(OptionId::Marks);
    cl.pdfFile = value(OptionId::Pdf);
    cl.pdfDir = value(OptionId::PdfDir);
    cl.pdfA = has(OptionId::PdfA);
    cl.print = has(OptionId::Print);
    cl.printerName = value(OptionId::Printer);
    cl.strict = has(OptionId::Strict);
    cl.hasLocale = has(OptionId::Locale);
    cl.localeName = value(OptionId::Locale);
    // copies, fromPage and toPage keep their defaults here; checkInvoiceOptions parses them.
    cl.pageFile = given.pageFile;
    return cl;
}

QString localeError(const QString& name) {
    return Text::tr(
               "--locale takes a locale name such as de_DE or en_US, not "
               "\"%1\"")
        .arg(name);
}

// FILE: a page file opened in the preview, or with --pdf written as a PDF; of the options only
// those of the pages themselves go with it.
std::optional<CommandLine> pageFileCommand(const GivenOptions& given, CommandLine cl,
                                           QString& error) {
    // seen holds only option ids, not the page file, so any option outside these four refuses the
    // page file.
    for (const OptionId id : given.seen) {
        if (id != OptionId::Pdf && id != OptionId::PdfA && id != OptionId::Locale &&
            id != OptionId::Verbose) {
            error = Text::tr(
                        "a page file (%1) goes only with --pdf FILE, "
                        "--pdf-a, --locale and --verbose")
                        .arg(given.pageFile);
            return std::nullopt;
        }
    }
    // Reached by an empty argument, which readOptions takes as the page file.
    if (cl.pageFile.isEmpty()) {
        error = Text::tr("the page file's name is empty");
        return std::nullopt;
    }
    // Unlike rendering invoices, writing a page file's PDF needs a real file name; "-" is refused.
    if (given.count(OptionId::Pdf) && (cl.pdfFile.isEmpty() || cl.pdfFile == QLatin1String("-"))) {
        error = Text::tr("--pdf with a page file needs a file name");
        return std::nullopt;
    }
    if (cl.pdfA && !given.count(OptionId::Pdf)) {
        error = Text::tr("--pdf-a needs --pdf or --pdf-dir");
        return std::nullopt;
    }
    if (cl.hasLocale && !localeNamed(cl.localeName)) {
        error = localeError(cl.localeName);
        return std::nullopt;
    }
    cl.action = CommandLine::Action::Pages;
    return cl;
}

std::optional<CommandLine> checkInvoiceOptions(const GivenOptions& given, CommandLine cl,
                                               QString& error);

}  // namespace

// The checks run in order: --help or --version alone, then a page file, then --locale, then the
// invoice options. "--help --verbose" gives a total of 2 and fails; "--help --version" also fails,
// and the message names --help.
std::optional<CommandLine> validateOptions(const GivenOptions& given, QString& error) {
    CommandLine cl = commandLineOf(given);
    const auto has = [&](OptionId id) { return given.count(id); };
    const bool help = has(OptionId::Help);
    const bool version = has(OptionId::Version);
    const int count = given.total;

    if (help || version) {
        if (count != 1) {
            error = Text::tr("%1 stands alone")
                        .arg(help ? QStringLiteral("--help") : QStringLiteral("--version"));
            return std::nullopt;
        }
        cl.action = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return cl;
    }
    if (given.hasPageFile) {
        return pageFileCommand(given, std::move(cl), error);
    }
    // Checked here only for the window and invoice commands, since pageFileCommand checks the
    // locale itself.
    if (cl.hasLocale && !localeNamed(cl.localeName)) {
        error = localeError(cl.localeName);
        return std::nullopt;
    }
    return checkInvoiceOptions(given, std::move(cl), error);
}

namespace {

// The options of the main window and of the invoices, checked against each other.
std::optional<CommandLine> checkInvoiceOptions(const GivenOptions& given, CommandLine cl,
                                               QString& error) {
    const auto has = [&](OptionId id) { return given.count(id); };
    const bool hasWords = has(OptionId::Words);
    const bool hasPdf = has(OptionId::Pdf);
    const bool hasPdfDir = has(OptionId::PdfDir);
    const bool hasPrinter = has(OptionId::Printer);
    const bool hasCopies = has(OptionId::Copies);
    const QString copies = given.value(OptionId::Copies);
    const bool hasPages = has(OptionId::Pages);
    const QString pages = given.value(OptionId::Pages);

    if (cl.hasConnectionFile && cl.connectionFile.isEmpty()) {
        error = Text::tr("--connection-file needs a file name (- for standard input)");
        return std::nullopt;
    }
    // Without --invoice or --invoices the main window opens, and only --connection,
    // --connection-file, --locale and --verbose may go with it.
    if (cl.invoiceNumbers.isEmpty() && !cl.hasInvoicesFile) {
        if (hasWords || cl.hasMarks || hasPdf || hasPdfDir || cl.pdfA || cl.print || hasPrinter ||
            hasCopies || hasPages || cl.strict) {
            error = Text::tr(
                "--words, --marks, --pdf, --pdf-dir, --pdf-a, --print, --printer, --copies, "
                "--pages and --strict need --invoice");
            return std::nullopt;
        }
        cl.action = CommandLine::Action::Window;
        return cl;
    }
    if (!cl.invoiceNumbers.isEmpty() && cl.hasInvoicesFile) {
        error = Text::tr("--invoice and --invoices cannot be given together");
        return std::nullopt;
    }
    if (cl.hasInvoicesFile && cl.invoicesFile.isEmpty()) {
        error = Text::tr("--invoices needs a file name (- for standard input)");
        return std::nullopt;
    }
    // Both options reading "-" are refused together, since they would read the same standard
    // input.
    if (cl.hasInvoicesFile && cl.invoicesFile == QLatin1String("-") && cl.hasConnectionFile &&
        cl.connectionFile == QLatin1String("-")) {
        error = Text::tr("--connection-file - and --invoices - cannot both read standard input");
        return std::nullopt;
    }
    // Exactly one way of output. --pdf with --print sums to 2 and none sums to 0; both are
    // refused.
    if (int(hasPdf) + int(hasPdfDir) + int(cl.print) != 1) {
        error = Text::tr("--invoice needs exactly one of --pdf FILE, --pdf-dir DIR and --print");
        return std::nullopt;
    }
    // Given the check above, this is true only when --print is the chosen output.
    if (cl.pdfA && cl.print) {
        error = Text::tr("--pdf-a needs --pdf or --pdf-dir");
        return std::nullopt;
    }
    if (hasPdfDir && cl.pdfDir.isEmpty()) {
        error = Text::tr("--pdf-dir needs a folder name");
        return std::nullopt;
    }
    // The structured binding's given is the bool of each pair and hides the function's given
    // parameter inside this loop.
    for (const auto& [given, name] :
         {std::pair{hasPrinter, "--printer"}, std::pair{hasCopies, "--copies"},
          std::pair{hasPages, "--pages"}}) {
        if (given && !cl.print) {
            error = Text::tr("%1 needs --print").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    if (hasCopies) {
        bool number = false;
        // QString::toInt accepts a leading '+', so that case is refused on its own. number is
        // false for non-numbers and for values beyond int, and "0" and "1000" fail the 1 to 999
        // range.
        cl.copies = copies.toInt(&number);
        if (!number || copies.startsWith(u'+') || cl.copies < 1 || cl.copies > 999) {
            error =
                Text::tr("--copies takes a number of copies from 1 to 999, not \"%1\"").arg(copies);
            return std::nullopt;
        }
    }
    // parsePages writes into cl.fromPage and cl.toPage directly; on failure they may be partly
    // set, but cl is dropped with the error.
    if (hasPages && !parsePages(pages, cl.fromPage, cl.toPage)) {
        error = Text::tr(
                    "--pages takes a page number or a range FROM-TO of page numbers "
                    "from 1 (e.g. 2-5), not \"%1\"")
                    .arg(pages);
        return std::nullopt;
    }
    // An empty --pdf value ("--pdf=" or "--pdf ''") is refused; "-" passes, and means standard
    // output.
    if (hasPdf && cl.pdfFile.isEmpty()) {
        error = Text::tr("--pdf needs a file name");
        return std::nullopt;
    }
    // All checks have passed: the invoices are rendered to PDF or printed.
    cl.action = CommandLine::Action::Render;
    return cl;
}

}  // namespace

}  // namespace invoice
