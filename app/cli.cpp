#include "cli.h"

#include "messages.h"

namespace invoice {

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
               "       %1 [CONNECTION] --invoice NUMBER [--words TEXT] [--marks FILE]\n"
               "          (--pdf FILE | --print [--printer NAME]) [--strict] [--verbose]\n"
               "       %1 --help | --version\n"
               "CONNECTION: --connection STRING | --connection-file FILE\n"
               "\n"
               "Prints a commercial invoice from the sales database.\n"
               "Without --invoice the main window opens.\n"
               "\n"
               "  --connection STRING  ADO-style connection string, e.g.\n"
               "                       \"Provider=SQLite;Data Source=sales.sqlite\"\n"
               "  --connection-file FILE\n"
               "                       the connection string is the first line of FILE\n"
               "                       (- reads it from standard input)\n"
               "  --invoice NUMBER     the invoice number; renders without windows\n"
               "  --words TEXT         the total amount in words (at most 200 bytes)\n"
               "  --marks FILE         a picture of the shipping marks (.bmp .ico .wmf .emf)\n"
               "  --pdf FILE           write the invoice to FILE as PDF\n"
               "  --print              send the invoice to the default printer\n"
               "  --printer NAME       ... or to the printer NAME\n"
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
               "character without a glyph, clipped picture and missing amount in words.\n"
               "\n"
               "Exit status: 0 written or printed, 1 error, 2 no data, 3 findings with\n"
               "--strict, 64 bad arguments.\n")
        .arg(programName);
}

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString& error) {
    CommandLine cl;
    bool hasInvoice = false;
    bool hasWords = false;
    bool hasPdf = false;
    bool hasPrinter = false;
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
            ok = takeValue(cl.invoiceNumber, hasInvoice);
        } else if (arg == QLatin1String("--words")) {
            ok = takeValue(cl.words, hasWords);
        } else if (arg == QLatin1String("--marks")) {
            ok = takeValue(cl.marksFile, cl.hasMarks);
        } else if (arg == QLatin1String("--pdf")) {
            ok = takeValue(cl.pdfFile, hasPdf);
        } else if (arg == QLatin1String("--printer")) {
            ok = takeValue(cl.printerName, hasPrinter);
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
    if (!hasInvoice) {
        if (hasWords || cl.hasMarks || hasPdf || cl.print || hasPrinter || cl.strict) {
            error = QStringLiteral(
                "--words, --marks, --pdf, --print, --printer and --strict need --invoice");
            return std::nullopt;
        }
        cl.action = CommandLine::Action::Window;
        return cl;
    }
    if (hasPdf == cl.print) {
        error = QStringLiteral("--invoice needs exactly one of --pdf FILE and --print");
        return std::nullopt;
    }
    if (hasPrinter && !cl.print) {
        error = QStringLiteral("--printer needs --print");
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
