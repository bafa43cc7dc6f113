#include "cli.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>

#include "error.h"
#include "messages.h"

namespace invoice {
namespace {

// A page number: digits only, from 1.
bool parsePage(const QString& text, int& page) {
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

bool isBatch(const CommandLine& commandLine) {
    return commandLine.hasInvoicesFile || commandLine.invoiceNumbers.size() > 1;
}

InvoiceList readInvoiceList(const QString& fileName) {
    QFile file;
    const bool standardInput = fileName == QLatin1String("-");
    const bool opened = standardInput
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(fileName), file.open(QIODevice::ReadOnly));
    const auto cannotRead = [&] {
        return Error(QStringLiteral("Cannot read the invoice list %1: %2")
                         .arg(fileName, file.errorString()));
    };
    if (!opened) {
        throw cannotRead();
    }
    InvoiceList list;
    // A line is kept up to one byte past the longest allowed, and only counted beyond it: a
    // line of any length takes no more memory than that.
    QByteArray line;
    qint64 lineLength = 0;
    qint64 lineNumber = 0;
    qint64 kept = 0;
    const QString listName = standardInput ? QStringLiteral("on standard input") : fileName;
    const auto endOfLine = [&] {
        ++lineNumber;
        if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF")) {  // the mark some editors write
            line.remove(0, 3);
            lineLength -= 3;
        }
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith(u'#')) {
            if (lineLength > kLongestListLine) {
                list.refused << QStringLiteral(
                                    "%1, line %2: the line is %3 bytes long; an invoice "
                                    "number has at most %4")
                                    .arg(standardInput ? QStringLiteral("standard input")
                                                       : fileName)
                                    .arg(lineNumber)
                                    .arg(lineLength)
                                    .arg(kLongestListLine);
            } else if (!text.isEmpty()) {
                list.numbers << text;
                kept += lineLength;
                if (list.numbers.size() > kMostListedNumbers || kept > (kMostListedMiB << 20)) {
                    throw Error(
                        QStringLiteral("The invoice list %1 holds more numbers than one run "
                                       "takes (at most %2, and %3 MiB of them); split it "
                                       "into several runs")
                            .arg(listName)
                            .arg(kMostListedNumbers)
                            .arg(kMostListedMiB));
                }
            }
        }
        line.clear();
        lineLength = 0;
    };
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0) {
            throw cannotRead();
        }
        if (n == 0) {
            break;
        }
        total += n;
        if (total > (kLargestListMiB << 20)) {
            throw Error(QStringLiteral("The invoice list %1 is larger than %2 MiB; split it "
                                       "into several runs")
                            .arg(listName)
                            .arg(kLargestListMiB));
        }
        const char* p = chunk.constData();
        const char* const end = p + n;
        while (p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = newline != nullptr ? newline : end;
            const qint64 piece = stop - p;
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
    if (lineLength > 0) {
        endOfLine();
    }
    return list;
}

void writeTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void printError(const QString& message) {
    writeTo(stderr, QStringLiteral("invoice: %1\n").arg(shownMessage(message)));
}

QString usageText(const QString& programName) {
    return QStringLiteral(
               "Usage: %1 [CONNECTION] [--verbose]\n"
               "       %1 [CONNECTION] INVOICES [--words TEXT] [--marks FILE]\n"
               "          (--pdf FILE|- [--pdf-a] | --pdf-dir DIR [--pdf-a]\n"
               "           | --print [--printer NAME] [--copies N] [--pages FROM-TO])\n"
               "          [--strict] [--verbose]\n"
               "       %1 --help | --version\n"
               "CONNECTION: --connection STRING | --connection-file FILE\n"
               "INVOICES:   --invoice NUMBER (one or more times) | --invoices FILE\n"
               "\n"
               "Prints a commercial invoice from the sales database.\n"
               "Without --invoice the main window opens.\n"
               "\n"
               "  --connection STRING  ADO-style connection string, e.g.\n"
               "                       \"Provider=SQLite;Data Source=sales.sqlite\"\n"
               "  --connection-file FILE\n"
               "                       the connection string is the first line of FILE\n"
               "                       (- reads it from standard input)\n"
               "  --invoice NUMBER     the invoice number; renders without windows; given\n"
               "                       several times, prints them all in one run\n"
               "  --invoices FILE      the invoice numbers, one a line (- reads them from\n"
               "                       standard input; blank lines and # lines are skipped)\n"
               "  --words TEXT         the total amount in words (at most 200 bytes)\n"
               "  --words auto         ... made from the total: NINE HUNDRED FORTY NINE AND\n"
               "                       CENTS THIRTY TWO ONLY\n"
               "  --words auto-zh      ... made in Chinese: 美金玖佰肆拾玖元參角貳分整\n"
               "                       (auto and auto-zh in small letters only: --words AUTO\n"
               "                       prints the word AUTO)\n"
               "  --marks FILE         a picture of the shipping marks (.bmp .ico .wmf .emf)\n"
               "  --pdf FILE           write the invoices to FILE as one PDF, each from a new\n"
               "                       page; - writes it to standard output (not a terminal).\n"
               "                       FILE is replaced only by a complete PDF; a device or\n"
               "                       FIFO is written into, a folder is refused\n"
               "  --pdf-dir DIR        write each invoice to DIR/invoice-NUMBER.pdf\n"
               "  --pdf-a              write PDF/A-1b, for the archive\n"
               "  --print              send each invoice to the default printer, one job each\n"
               "  --printer NAME       ... or to the printer NAME\n"
               "  --copies N           print N copies, 1 to 999, collated (default 1)\n"
               "  --pages FROM-TO      print only pages FROM to TO (or one page: --pages N);\n"
               "                       a page the invoice does not have is an error\n"
               "  --strict             write or print nothing when the pre-print check finds\n"
               "                       something the page loses (exit status 3)\n"
               "  --verbose            tell on standard error which database is used, every\n"
               "                       statement with its time, the lines, pages and stage times\n"
               "  --help               show this text\n"
               "  --version            show the version\n"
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
               "when --strict stopped any, else 2 when any had no lines.\n")
        .arg(programName);
}

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString& error) {
    CommandLine cl;
    bool hasWords = false;
    bool hasPdf = false;
    bool hasPdfDir = false;
    bool hasPrinter = false;
    QString copies;
    bool hasCopies = false;
    QString pages;
    bool hasPages = false;
    bool help = false;
    bool version = false;
    int count = 0;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString inlineValue;
        bool hasInlineValue = false;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            inlineValue = arg.mid(eq + 1);
            hasInlineValue = true;
            arg = arg.left(eq);
        }
        auto takeValue = [&](QString& target, bool& seen) -> bool {
            if (seen) {
                error = QStringLiteral("%1 is given more than once").arg(arg);
                return false;
            }
            seen = true;
            if (hasInlineValue) {
                target = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            target = arguments[++i];
            return true;
        };
        auto addValue = [&](QStringList& target) -> bool {
            if (hasInlineValue) {
                target << inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            target << arguments[++i];
            return true;
        };
        auto flag = [&](bool& seen) -> bool {
            if (hasInlineValue) {
                error = QStringLiteral("%1 takes no value").arg(arg);
                return false;
            }
            if (seen) {
                error = QStringLiteral("%1 is given more than once").arg(arg);
                return false;
            }
            seen = true;
            return true;
        };
        ++count;
        bool ok = true;
        if (arg == QLatin1String("--connection")) {
            ok = takeValue(cl.connectionString, cl.hasConnection);
        } else if (arg == QLatin1String("--connection-file")) {
            ok = takeValue(cl.connectionFile, cl.hasConnectionFile);
        } else if (arg == QLatin1String("--verbose")) {
            ok = flag(cl.verbose);
        } else if (arg == QLatin1String("--invoice")) {
            ok = addValue(cl.invoiceNumbers);
        } else if (arg == QLatin1String("--invoices")) {
            ok = takeValue(cl.invoicesFile, cl.hasInvoicesFile);
        } else if (arg == QLatin1String("--words")) {
            ok = takeValue(cl.words, hasWords);
            // Keywords in small letters only, so that the word itself can still be printed.
            if (ok && cl.words == QLatin1String("auto")) {
                cl.madeWords = WordsLanguage::English;
            } else if (ok && cl.words == QLatin1String("auto-zh")) {
                cl.madeWords = WordsLanguage::Chinese;
            }
            if (cl.madeWords) {
                cl.words.clear();
            }
        } else if (arg == QLatin1String("--marks")) {
            ok = takeValue(cl.marksFile, cl.hasMarks);
        } else if (arg == QLatin1String("--pdf")) {
            ok = takeValue(cl.pdfFile, hasPdf);
        } else if (arg == QLatin1String("--pdf-dir")) {
            ok = takeValue(cl.pdfDir, hasPdfDir);
        } else if (arg == QLatin1String("--pdf-a")) {
            ok = flag(cl.pdfA);
        } else if (arg == QLatin1String("--printer")) {
            ok = takeValue(cl.printerName, hasPrinter);
        } else if (arg == QLatin1String("--copies")) {
            ok = takeValue(copies, hasCopies);
        } else if (arg == QLatin1String("--pages")) {
            ok = takeValue(pages, hasPages);
        } else if (arg == QLatin1String("--print")) {
            ok = flag(cl.print);
        } else if (arg == QLatin1String("--strict")) {
            ok = flag(cl.strict);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            ok = flag(help);
        } else if (arg == QLatin1String("--version")) {
            ok = flag(version);
        } else {
            error = arg.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(arg)
                                         : QStringLiteral("unexpected argument %1").arg(arg);
            return std::nullopt;
        }
        if (!ok) {
            return std::nullopt;
        }
    }

    if (help || version) {
        if (count != 1) {
            error = QStringLiteral("%1 stands alone")
                        .arg(help ? QStringLiteral("--help") : QStringLiteral("--version"));
            return std::nullopt;
        }
        cl.action = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return cl;
    }
    if (cl.hasConnectionFile && cl.connectionFile.isEmpty()) {
        error = QStringLiteral("--connection-file needs a file name (- for standard input)");
        return std::nullopt;
    }
    if (cl.invoiceNumbers.isEmpty() && !cl.hasInvoicesFile) {
        if (hasWords || cl.hasMarks || hasPdf || hasPdfDir || cl.pdfA || cl.print || hasPrinter ||
            hasCopies || hasPages || cl.strict) {
            error = QStringLiteral(
                "--words, --marks, --pdf, --pdf-dir, --pdf-a, --print, --printer, --copies, "
                "--pages and --strict need --invoice");
            return std::nullopt;
        }
        cl.action = CommandLine::Action::Window;
        return cl;
    }
    if (!cl.invoiceNumbers.isEmpty() && cl.hasInvoicesFile) {
        error = QStringLiteral("--invoice and --invoices cannot be given together");
        return std::nullopt;
    }
    if (cl.hasInvoicesFile && cl.invoicesFile.isEmpty()) {
        error = QStringLiteral("--invoices needs a file name (- for standard input)");
        return std::nullopt;
    }
    if (cl.hasInvoicesFile && cl.invoicesFile == QLatin1String("-") && cl.hasConnectionFile &&
        cl.connectionFile == QLatin1String("-")) {
        error =
            QStringLiteral("--connection-file - and --invoices - cannot both read standard input");
        return std::nullopt;
    }
    if (int(hasPdf) + int(hasPdfDir) + int(cl.print) != 1) {
        error =
            QStringLiteral("--invoice needs exactly one of --pdf FILE, --pdf-dir DIR and --print");
        return std::nullopt;
    }
    if (cl.pdfA && cl.print) {
        error = QStringLiteral("--pdf-a needs --pdf or --pdf-dir");
        return std::nullopt;
    }
    if (hasPdfDir && cl.pdfDir.isEmpty()) {
        error = QStringLiteral("--pdf-dir needs a folder name");
        return std::nullopt;
    }
    for (const auto& [given, name] :
         {std::pair{hasPrinter, "--printer"}, std::pair{hasCopies, "--copies"},
          std::pair{hasPages, "--pages"}}) {
        if (given && !cl.print) {
            error = QStringLiteral("%1 needs --print").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    if (hasCopies) {
        bool number = false;
        cl.copies = copies.toInt(&number);
        if (!number || copies.startsWith(u'+') || cl.copies < 1 || cl.copies > 999) {
            error = QStringLiteral("--copies takes a number of copies from 1 to 999, not \"%1\"")
                        .arg(copies);
            return std::nullopt;
        }
    }
    if (hasPages && !parsePages(pages, cl.fromPage, cl.toPage)) {
        error = QStringLiteral(
                    "--pages takes a page number or a range FROM-TO of page numbers "
                    "from 1 (e.g. 2-5), not \"%1\"")
                    .arg(pages);
        return std::nullopt;
    }
    if (hasPdf && cl.pdfFile.isEmpty()) {
        error = QStringLiteral("--pdf needs a file name");
        return std::nullopt;
    }
    cl.action = CommandLine::Action::Render;
    return cl;
}

}  // namespace invoice
