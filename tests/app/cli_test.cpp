// The command line: its grammar, and the real binary's exit statuses, messages and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>

#include "cli.h"
#include "consolidation.h"
#include "fixturedb.h"
#include "invoicesource.h"
#include "messages.h"
#include "pagefile.h"
#include "printcommand.h"
#include "printserver.h"
#include "runinvoice.h"
#include "version.h"

using testing_support::runInvoice;
using testing_support::runInvoiceLike;
using testing_support::RunResult;

using namespace invoice;

namespace {

// Each argument list in the table is given to parseCommandLine. The call either returns a
// CommandLine whose action is the expected one, or it returns nothing and fills the error text.
// After the table come checks on the values the parser stores: invoice numbers, the PDF name,
// copies, pages, the strict flag, batches and the two --words keywords.
TEST(CommandLineGrammar, AcceptsTheFormsOfTheUsageAndRefusesTheRest) {
    struct Case {
        QStringList args;
        // This field does double duty. When it holds an action, the parse must succeed with
        // exactly that action. When it is empty, the parse must fail, and the only thing checked
        // then is that an error text was written.
        std::optional<CommandLine::Action> action;  // nothing: refused
    };
    using A = CommandLine::Action;
    // The rules these rows pin down are these. A Render needs invoice numbers and exactly one
    // output. --pdf-a goes only with a PDF output. --copies and --pages go only with --print.
    // --strict needs something to check and may appear only once. Bare flags such as --print and
    // --pdf-a take no "=value". Standard input ("-") can feed only one of --invoices and
    // --connection-file. A positional page file excludes every invoice and connection option,
    // --print, --help and "--pdf -".
    const Case cases[] = {
        {{}, A::Window},
        {{"--connection", "Provider=SQLite;Data Source=x"}, A::Window},
        {{"--invoice", "1", "--pdf", "o.pdf"}, A::Render},
        {{"--invoice=1", "--pdf=o.pdf", "--words", "TEN", "--marks", "m.bmp"}, A::Render},
        {{"--invoice", "1", "--print"}, A::Render},
        {{"--invoice", "1", "--print", "--printer", "lp0"}, A::Render},
        {{"--invoice", "1", "--pdf", "o.pdf", "--strict"}, A::Render},
        {{"--invoice", "1", "--print", "--copies", "999", "--pages", "2-5"}, A::Render},
        {{"--invoice", "1", "--print", "--copies=1", "--pages=3"}, A::Render},
        {{"--help"}, A::Help},
        {{"--version"}, A::Version},
        {{"--invoice", "1"}, std::nullopt},                               // no output
        {{"--invoice", "1", "--pdf", "o.pdf", "--print"}, std::nullopt},  // two outputs
        {{"--invoice", "1", "--pdf", "o.pdf", "--printer", "x"}, std::nullopt},
        {{"--pdf", "o.pdf"}, std::nullopt},  // no invoice
        {{"--invoice"}, std::nullopt},       // no value
        // Batches.
        {{"--invoice", "1", "--invoice=2", "--print"}, A::Render},
        {{"--invoices", "list.txt", "--pdf-dir", "out"}, A::Render},
        {{"--invoices", "-", "--pdf", "o.pdf", "--pdf-a"}, A::Render},
        {{"--invoice", "1", "--pdf-dir", "out", "--pdf-a", "--strict"}, A::Render},
        {{"--invoices", "-", "--connection-file", "c.txt", "--print"}, A::Render},
        {{"--invoice", "1", "--invoices", "list.txt", "--print"}, std::nullopt},
        {{"--invoices", "a", "--invoices", "b", "--print"}, std::nullopt},
        {{"--invoices", "", "--print"}, std::nullopt},
        {{"--invoices", "-", "--connection-file", "-", "--print"}, std::nullopt},  // one stdin
        {{"--invoice", "1", "--pdf", "o.pdf", "--pdf-dir", "out"}, std::nullopt},
        {{"--invoice", "1", "--pdf-dir", "out", "--print"}, std::nullopt},
        {{"--invoice", "1", "--pdf-dir", ""}, std::nullopt},
        {{"--invoice", "1", "--print", "--pdf-a"}, std::nullopt},
        {{"--pdf-a"}, std::nullopt},
        {{"--pdf-dir", "out"}, std::nullopt},
        {{"--invoice", "1", "--pdf", "o.pdf", "--pdf-a", "--pdf-a"}, std::nullopt},
        {{"--invoice", "1", "--pdf", "o.pdf", "--pdf-a=yes"}, std::nullopt},
        {{"--help", "--version"}, std::nullopt},
        {{"--bogus"}, std::nullopt},
        // A saved page file: the preview of its pages, or their PDF; nothing of an invoice.
        {{"pages.ipf"}, A::Pages},
        {{"pages.ipf", "--pdf", "o.pdf", "--pdf-a", "--locale", "de_DE", "--verbose"}, A::Pages},
        {{"--pdf=o.pdf", "pages.ipf"}, A::Pages},
        {{"pages.ipf", "more.ipf"}, std::nullopt},
        {{"pages.ipf", "--pdf", "-"}, std::nullopt},
        {{"pages.ipf", "--pdf-a"}, std::nullopt},
        {{"pages.ipf", "--invoice", "1", "--pdf", "o.pdf"}, std::nullopt},
        {{"pages.ipf", "--connection", "Provider=SQLite;Data Source=x"}, std::nullopt},
        {{"pages.ipf", "--print"}, std::nullopt},
        {{"pages.ipf", "--help"}, std::nullopt},
        {{"pages.ipf", "--locale", "klingon"}, std::nullopt},
        // The report's locale, with the window or the invoices.
        {{"--locale", "de_DE"}, A::Window},
        {{"--invoice", "1", "--pdf", "o.pdf", "--locale=en_US.UTF-8"}, A::Render},
        {{"--invoice", "1", "--pdf", "o.pdf", "--locale", "C"}, A::Render},
        {{"--invoice", "1", "--pdf", "o.pdf", "--locale", "de_XX"}, std::nullopt},
        {{"--locale"}, std::nullopt},
        {{"--invoice", "1", "--pdf", "o.pdf", "stray"}, std::nullopt},
        {{"--print=yes", "--invoice", "1"}, std::nullopt},
        {{"--strict"}, std::nullopt},  // nothing to check
        {{"--invoice", "1", "--pdf", "o.pdf", "--strict", "--strict"}, std::nullopt},
        {{"--invoice", "1", "--pdf", "o.pdf", "--copies", "2"}, std::nullopt},  // print only
        {{"--invoice", "1", "--pdf", "o.pdf", "--pages", "2"}, std::nullopt},
    };
    // ASSERT_EQ stops the test at the first row whose outcome is wrong. The joined argument list
    // is streamed into the failure message, so the report shows which command line broke.
    for (const auto& c : cases) {
        QString error;
        // The test reads the error text only when the returned optional is empty.
        const auto cl = parseCommandLine(c.args, error);
        ASSERT_EQ(cl.has_value(), c.action.has_value()) << c.args.join(' ').toStdString();
        if (cl) {
            EXPECT_EQ(cl->action, *c.action) << c.args.join(' ').toStdString();
        } else {
            // A refusal must always come with a message. Its wording is not compared here; the
            // exact texts for --copies and --pages are compared further down.
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // This is one separate parse. Its invoice number has blanks and a quote around it, its file
    // name has a space, and its --words value is empty. An empty --words is still a valid command
    // line.
    QString error;
    const auto cl =
        parseCommandLine({"--invoice", " O'1 ", "--pdf", "a b.pdf", "--words", ""}, error);
    ASSERT_TRUE(cl);
    // The parser does no trimming and no unquoting: the number keeps its leading and trailing
    // blanks and its quote.
    EXPECT_EQ(cl->invoiceNumbers, QStringList{QStringLiteral(" O'1 ")});  // exactly as typed
    EXPECT_EQ(cl->pdfFile, QStringLiteral("a b.pdf"));
    EXPECT_FALSE(cl->strict);
    // A single --invoice is not a batch. The rows below show that repeating the option, or using
    // --invoices, makes a batch.
    EXPECT_FALSE(isBatch(*cl));
    EXPECT_TRUE(parseCommandLine({"--invoice", "1", "--print", "--strict"}, error)->strict);
    // With no --copies and no --pages, the defaults are one copy and a fromPage of 0. A fromPage
    // of 0 stands for the whole invoice, because a valid --pages value starts at 1.
    EXPECT_EQ(cl->copies, 1);
    EXPECT_EQ(cl->fromPage, 0);  // all pages

    // Copies and pages: the values taken, and the message of a bad one.
    struct Value {
        QStringList args;
        // A copies value of 0 is used as the mark of a refusal. This works because a successful
        // parse always yields between 1 and 999 copies, never 0.
        int copies, from, to;  // copies 0: refused with error
        const char* error;
    };
    // Worked rows: "--pages 4" gives from 4 to 4. "2-7" gives from 2 to 7. Without --pages both
    // stay 0. Every refused value is quoted back exactly as typed. So "+2" is refused even though
    // it is signed and in range, and "2-", "1,3" and "-3" fail the FROM-TO form.
    const Value values[] = {
        {{"--copies", "3"}, 3, 0, 0, nullptr},
        {{"--pages", "4"}, 1, 4, 4, nullptr},
        {{"--pages", "2-7", "--copies", "999"}, 999, 2, 7, nullptr},
        {{"--copies", "0"}, 0, 0, 0, "--copies takes a number of copies from 1 to 999, not \"0\""},
        {{"--copies", "1000"},
         0,
         0,
         0,
         "--copies takes a number of copies from 1 to 999, not \"1000\""},
        {{"--copies", "two"},
         0,
         0,
         0,
         "--copies takes a number of copies from 1 to 999, not \"two\""},
        {{"--copies", "+2"},
         0,
         0,
         0,
         "--copies takes a number of copies from 1 to 999, not \"+2\""},
        {{"--pages", "5-2"},
         0,
         0,
         0,
         "--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not "
         "\"5-2\""},
        {{"--pages", "0"},
         0,
         0,
         0,
         "--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not "
         "\"0\""},
        {{"--pages", "2-"},
         0,
         0,
         0,
         "--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not "
         "\"2-\""},
        {{"--pages", "1,3"},
         0,
         0,
         0,
         "--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not "
         "\"1,3\""},
        {{"--pages", "-3"},
         0,
         0,
         0,
         "--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not "
         "\"-3\""},
    };
    for (const Value& v : values) {
        // Each row's options are appended to a command line that is valid on its own: invoice 1
        // sent to the printer. That way only the option under test decides whether the parse
        // succeeds.
        const QStringList args = QStringList{"--invoice", "1", "--print"} + v.args;
        QString message;
        const auto parsed = parseCommandLine(args, message);
        ASSERT_EQ(parsed.has_value(), v.copies != 0) << args.join(' ').toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->copies, v.copies);
            EXPECT_EQ(parsed->fromPage, v.from);
            EXPECT_EQ(parsed->toPage, v.to);
        } else {
            // The whole message is compared. It carries no "invoice:" prefix and no help hint; the
            // binary test below shows those being added on standard error.
            EXPECT_EQ(message, QString::fromUtf8(v.error));
        }
    }

    // Repeated numbers keep their order; one number from a list is a batch all the same.
    const auto several =
        parseCommandLine({"--invoice", "3", "--invoice=1", "--invoice", "3", "--print"}, error);
    ASSERT_TRUE(several);
    // Repeated numbers are neither merged nor sorted. The second "3" stays as a separate entry, in
    // the place where it was typed.
    EXPECT_EQ(several->invoiceNumbers, (QStringList{"3", "1", "3"}));
    // Three --invoice options make a batch. A single --invoice earlier was not one.
    EXPECT_TRUE(isBatch(*several));
    EXPECT_TRUE(isBatch(*parseCommandLine({"--invoices", "-", "--pdf-dir", "d"}, error)));

    // --words auto and auto-zh, in small letters only: any other spelling is the words.
    const std::tuple<const char*, std::optional<WordsLanguage>, const char*> words[] = {
        {"auto", WordsLanguage::English, ""}, {"auto-zh", WordsLanguage::Chinese, ""},
        {"AUTO", std::nullopt, "AUTO"},       {"Auto", std::nullopt, "Auto"},
        {"auto ", std::nullopt, "auto "},
    };
    // Only the exact lower-case spellings "auto" and "auto-zh" choose generated words. For those,
    // words is left empty and madeWords holds the language. Any other spelling, including one with
    // a trailing blank, is kept verbatim as words to print, and madeWords stays empty.
    for (const auto& [given, made, printed] : words) {
        const auto cl = parseCommandLine(
            {"--invoice", "1", "--print", QStringLiteral("--words=%1").arg(given)}, error);
        ASSERT_TRUE(cl) << given;
        EXPECT_EQ(cl->madeWords, made) << given;
        EXPECT_EQ(cl->words, QString::fromUtf8(printed)) << given;
    }
}

// The manual page describes the options of the table that parses them and writes --help: no
// more, no fewer.
TEST(CommandLineGrammar, TheManualPageAndHelpListTheOptionsOfTheTable) {
    // INVOICE_SOURCE_DIR is a compile-time path to the source tree. The manual page is read from
    // its roff template there, not from an installed copy.
    QFile page(QStringLiteral(INVOICE_SOURCE_DIR "/dist/invoice.1.in"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(page.readAll());
    // The first section() keeps everything after the ".SH OPTIONS" heading. The second keeps the
    // part of that before the next "\n.SH ". What is left is only the OPTIONS section.
    const QString options =
        roff.section(QStringLiteral(".SH OPTIONS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QSet<QString> described;
    // Each option is a tagged paragraph: ".TP", then ".BI \-\-pages " FROM\-TO"" or
    // ".BR \-\-help ", " \-h".
    const QRegularExpression tag(QStringLiteral(R"(^\.TP\n\.B[IR]? (\S+)(?: ", " (\S+))?)"),
                                 QRegularExpression::MultilineOption);
    for (auto m = tag.globalMatch(options); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        for (int i = 1; i <= 2; ++i) {
            // hasCaptured skips the second group for options that have no short alias. Without
            // this check, an empty name would go into the set.
            if (match.hasCaptured(i)) {
                // Roff writes a hyphen as "\-". Turning each one back into "-" makes "\-\-help"
                // compare equal to "--help" from the table.
                described << match.captured(i).replace(QStringLiteral("\\-"), QStringLiteral("-"));
            }
        }
    }
    const QStringList names = optionNames();
    // The comparison is between sets, so order and repeats do not matter. An option that is in the
    // table but missing from the page fails the test, and so does an option on the page that is
    // missing from the table.
    EXPECT_EQ(described, QSet<QString>(names.begin(), names.end()));
    const QString help = usageText(QStringLiteral("invoice"));
    for (const QString& name : names) {
        // Only long options are looked for in --help. Each must begin an indented line, that is,
        // follow a newline and two blanks. Short aliases are not checked in the help text.
        if (name.startsWith(QLatin1String("--"))) {
            EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + name)) << name.toStdString();
        }
    }
}

// The bash completion offers exactly the options of the table.
TEST(CommandLineGrammar, TheBashCompletionOffersTheOptionsOfTheTable) {
    QFile file(QStringLiteral(INVOICE_SOURCE_DIR "/dist/invoice.bash-completion"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The pattern captures the quoted value of the script's "local options=" line. That line must
    // stand alone, with a newline on each side.
    const QRegularExpressionMatch list =
        QRegularExpression(QStringLiteral(R"re(\n\s*local options="([^"]*)"\n)re"))
            .match(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(list.hasMatch());
    const QStringList offered = list.captured(1).split(u' ', Qt::SkipEmptyParts);
    // This is compared as a list, so unlike the manual-page check, the completion must also give
    // the options in the table's order.
    EXPECT_EQ(offered, optionNames());
}

TEST(Messages, FullStopRuleAndApplicationTitle) {
    // The table shows which endings get a full stop. Empty text and text ending in ".", ")" or "%"
    // stay as they are. A message ending in "?" or in a letter gets a "." appended.
    const std::pair<const char*, const char*> stops[] = {
        {"", ""},
        {"Cannot open file x", "Cannot open file x."},
        {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
        {"Done.", "Done."},
        {"Is it?", "Is it?."},
        {"100%", "100%"},
    };
    for (const auto& [message, shown] : stops) {
        EXPECT_EQ(withFullStop(QString::fromUtf8(message)), QString::fromUtf8(shown));
    }
    // A message ending in a CJK character gets an ASCII full stop, not a full-width one.
    EXPECT_EQ(withFullStop(QStringLiteral("無此資料")), QStringLiteral("無此資料."));
    // The first letter stays as it is; every later one goes to lower case.
    EXPECT_EQ(applicationTitle(QStringLiteral("/usr/bin/invoice")), QStringLiteral("invoice"));
    // The title is the file's base name up to the first dot, with every letter after the first put
    // in lower case. So "INVOICE.EXE" gives "Invoice", and "my.invoice.bin" gives only "my".
    EXPECT_EQ(applicationTitle(QStringLiteral("INVOICE.EXE")), QStringLiteral("Invoice"));
    EXPECT_EQ(applicationTitle(QStringLiteral("/opt/Project1.bin")), QStringLiteral("Project1"));
    EXPECT_EQ(applicationTitle(QStringLiteral("my.invoice.bin")), QStringLiteral("my"));
}

// Standard error without the lines that follow a failed connection's message (where the
// connection string came from and where it is set; see Configuration), which --connection
// always gives here.
QString withoutConnectionHint(const QString& err) {
    // This is the line written when the connection string came from --connection. Every connection
    // failure in ExitStatusesAndMessages uses --connection, so this is the only origin line that
    // has to be stripped there.
    const QString given =
        QStringLiteral("invoice: The connection string was given with --connection.\n");
    const qsizetype at = err.indexOf(given);
    // If there is no origin line, the text is returned unchanged, so messages that are not about
    // the connection pass through.
    if (at < 0) {
        return err;
    }
    // This finds the newline that ends the line after the origin line, which is the "Set the
    // connection string" hint. Cutting up to and including that newline removes both lines.
    const qsizetype where = err.indexOf(u'\n', at + given.size());
    // This checks that the line right after the origin line really is the hint. It stops the cut
    // from silently removing some other message that happened to follow.
    EXPECT_TRUE(err.mid(at + given.size())
                    .startsWith(QStringLiteral(
                        "invoice: Set the connection string with --connection STRING")))
        << err.toStdString();
    // Worked example: "invoice: X\n" + the origin line + the hint line gives back "invoice: X\n".
    // Only the two hint lines go; text before them and after them is kept.
    return err.left(at) + err.mid(where + 1);
}

// This fixture is shared by the tests that run the built program as a separate process.
class Binary : public ::testing::Test {
  protected:
    // INVOICE_DEMO_DB is a compile-time path to the demo SQLite database. The invoice numbers
    // 6070054 to 6070072 used below are looked up there.
    QString demo = QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);
    // QTemporaryDir creates a fresh folder for each test and removes it, with everything the run
    // wrote, when the fixture is destroyed.
    QTemporaryDir dir;
    // This is a shorthand for a path inside the test's own temporary folder, so outputs never
    // collide between tests.
    QString out(const char* name) { return dir.filePath(QLatin1String(name)); }
};

// This typed amount in words matches the invoice's total. The only remaining finding is the remark
// being cut, and that stays a warning.
TEST_F(Binary, WritesTheInvoiceAsPdf) {
    const QString pdf = out("two-pages.pdf");
    const RunResult r =
        runInvoice({"--connection", demo, "--invoice", "6070061", "--pdf", pdf, "--words",
                    "FOURTEEN THOUSAND EIGHT HUNDRED NINETY EIGHT AND CENTS TWENTY FIVE ONLY"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A warning is printed on standard error but leaves the exit status at 0. Without --strict the
    // PDF is still written.
    EXPECT_EQ(r.err, QStringLiteral("invoice: 6070061: warning: page 2, remark: 21 of 221 "
                                    "characters cut; the invoice keeps 200 bytes\n"));
    QProcess info;
    // pdfinfo comes from poppler and must be on the PATH. A run that takes longer than 30 s fails
    // the ASSERT.
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // Invoice 6070061 is long enough to need two pages.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << text.toStdString();
    // The page size is US Letter, 612 × 792 points, which is 8.5 × 11 inches at 72 points per
    // inch.
    EXPECT_TRUE(text.contains(QStringLiteral("612 x 792 pts (letter)"))) << text.toStdString();
}

TEST_F(Binary, ExitStatusesAndMessages) {
    struct Case {
        QStringList args;
        int status;
        // An empty expected text means the exact wording is not compared. The loop still requires
        // some text, the "invoice: " prefix for status 1, and no password in it.
        QString err;  // the whole of standard error; empty: anything
    };
    const QString pdf = out("never.pdf");
    // The statuses seen here are: 2 for an invoice that is not in the database (its message has no
    // "invoice: " prefix), 1 for run-time failures such as pictures and connections, and 64,
    // EX_USAGE in sysexits, for command-line mistakes. The --words row of 101 CJK characters is a
    // usage error. The row without an output is refused before anything runs.
    const Case cases[] = {
        {{"--connection", demo, "--invoice", "1234567", "--pdf", pdf},
         2,
         QStringLiteral("無此資料!!\n")},
        {{"--connection", demo, "--invoice", "6070054", "--pdf", pdf, "--marks", "marks.jpg"},
         1,
         QStringLiteral("invoice: Unknown picture file extension (.jpg)\n")},
        {{"--connection", demo, "--invoice", "6070054", "--pdf", pdf, "--marks", "/no/such.bmp"},
         1,
         QStringLiteral("invoice: Cannot open file /no/such.bmp: no such file.\n")},
        {{"--connection", "Provider=SQLite;Data Source=/no/such.sqlite", "--invoice", "6070054",
          "--pdf", pdf},
         1,
         QString()},
        {{"--connection",
          "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=sales;User "
          "ID=clerk;Password=Sekr3t",
          "--invoice", "6070054", "--pdf", pdf},
         1,
         QString()},
        {{"--connection", "Provider=ODBC;Data Source=no_such_source;User ID=clerk;Password=Sekr3t",
          "--invoice", "6070054", "--pdf", pdf},
         1,
         QString()},
        {{"--connection", "Provider=Nope;Password=Sekr3t", "--invoice", "1", "--pdf", pdf},
         1,
         QStringLiteral("invoice: Provider cannot be found. It may not be properly installed.\n")},
        {{"--connection", demo, "--invoice", "6070054", "--pdf", pdf, "--words",
          QString(101, QChar(0x58F9))},
         64,
         QString()},
        {{"--connection", demo, "--invoice", "6070054"}, 64, QString()},
        {{"--connection", demo, "--invoice", "6070054", "--print", "--copies", "0"},
         64,
         QStringLiteral("invoice: --copies takes a number of copies from 1 to 999, not \"0\"\n"
                        "Try 'invoice --help' for more information.\n")},
        {{"--nope"}, 64, QString()},
    };
    for (const auto& c : cases) {
        // runInvoice starts the built binary and collects its exit status, standard output and
        // standard error into a RunResult.
        const RunResult r = runInvoice(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n"
                                      << r.err.toStdString();
        if (!c.err.isEmpty()) {
            // The hint lines are stripped first. Every connection failure here adds them after its
            // message, and the expected texts above do not include them.
            EXPECT_EQ(withoutConnectionHint(r.err), c.err);
        } else {
            EXPECT_FALSE(r.err.isEmpty());
        }
        // Status 1 marks a program error, so its text must start with the program name and a
        // colon. Status 2, the "not found" message, is exempt from this.
        if (c.status == 1) {  // an error, as Unix tools tell one
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: "))) << r.err.toStdString();
        }
        // The connection strings above carry a password. No message may repeat it, whether it
        // comes from the parser, the driver or the connection hint.
        EXPECT_FALSE(r.err.contains(QStringLiteral("Sekr3t")));
        // Every case fails before writing, so the PDF must never be created, not even as an empty
        // or partial file.
        EXPECT_FALSE(QFile::exists(pdf)) << c.args.join(' ').toStdString();
    }
}

TEST_F(Binary, PrintsTheShippingMarksPicture) {
    // The picture is a solid blue 120 × 90 image. Whatever pixel of it is sampled later must
    // therefore be pure blue.
    QImage marks(120, 90, QImage::Format_RGB32);
    marks.fill(Qt::blue);
    // The extension is upper case, ".BMP". It is accepted, so extensions are matched without
    // regard to case, whereas ".jpg" is refused earlier as unknown.
    const QString picture = out("marks.BMP");
    ASSERT_TRUE(marks.save(picture, "BMP"));
    const QString pdf = out("marks.pdf");
    const RunResult r = runInvoice(
        {"--connection", demo, "--invoice", "6070054", "--marks", picture, "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QProcess render;
    // pdftoppm renders the first page at 96 dpi and crops a single pixel at x 60, y 330, which
    // falls inside the printed marks picture. It writes that pixel as out("pixel") plus its page
    // suffix "-1.png".
    render.start(QStringLiteral("pdftoppm"), {"-r", "96", "-png", "-x", "60", "-y", "330", "-W",
                                              "1", "-H", "1", pdf, out("pixel")});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage pixel(out("pixel-1.png"));
    ASSERT_FALSE(pixel.isNull());
    // Pure blue shows the picture was drawn unscaled in colour, with nothing covering it at that
    // point.
    EXPECT_EQ(pixel.pixelColor(0, 0), QColor(Qt::blue));
}

// A 24-bit bitmap of side × side pixels: its header, then zeros (a sparse file).
QString blankBitmap(const QString& path, int side) {
    // Each BMP pixel row is padded to a multiple of 4 bytes. Side 8000 gives 24000 bytes, already
    // aligned. Side 8001 gives 24003, which rounds up to 24004.
    const qint64 row = (qint64(side) * 3 + 3) / 4 * 4;
    QByteArray header("BM", 2);
    // Each lambda appends the raw bytes of a 32-bit or 16-bit value to the header.
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    // The comma operator runs these calls from left to right, so the fields land in file order.
    // This line writes the 14-byte file header: total size, a reserved zero, and the offset of the
    // pixels, which is 54.
    u32(quint32(54 + row * side)), u32(0), u32(54);
    // This is the 40-byte info header: its size, width and height (a positive height means rows
    // are stored bottom-up), 1 plane, 24 bits per pixel, no compression, and 0 for the image size,
    // which is allowed for uncompressed bitmaps.
    u32(40), u32(quint32(side)), u32(quint32(side)), u16(1), u16(24), u32(0), u32(0);
    // These are the horizontal and vertical resolutions in pixels per metre, followed by zero
    // palette colours and zero important colours. 14 + 40 bytes make the 54 used as the pixel
    // offset.
    u32(2835), u32(2835), u32(0), u32(0);
    QFile file(path);
    // This uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions that return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    // Growing the file fills it with zeros without writing them. Side 8000 gives 54 + 24000 × 8000
    // = 192,000,054 bytes, so all-black pixels cost no time to produce.
    file.resize(54 + row * side);
    // The path is returned so a call can be used directly inside an argument list.
    return path;
}

// Picture files that are not what their names say are refused at once, by name; so is a FIFO
// or a folder named as the SQLite database.
TEST_F(Binary, PicturesThatAreNotRegularFilesOrTooLargeAreRefusedAtOnce) {
    const QString fifo = out("fifo.bmp");
    // mkfifo needs the name in the file system's encoding. encodeName gives those bytes, and
    // constData keeps them alive for the call.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoWmf = out("fifo.wmf");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoWmf).constData(), 0600), 0);
    const QString fifoDb = out("fifo.sqlite");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoDb).constData(), 0600), 0);
    const QString zero = out("zero.bmp");
    // The symbolic link is followed. The type that gets reported is that of its target, /dev/zero,
    // a character device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = out("folder.bmp");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString loop = out("loop.wmf");
    // A link to itself cannot be resolved. Opening it fails with ELOOP, which the message renders
    // as too many levels of links.
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString big = out("big.ico");
    QFile bigFile(big);
    // Resizing without writing makes a sparse file of (256 << 20) + 1 = 268,435,457 bytes, one
    // byte over the 256 MiB allowed for this type. The message reports 257 MiB, so the size shown
    // is rounded up.
    ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly) && bigFile.resize((qint64(256) << 20) + 1));
    bigFile.close();
    const QString bigEmf = out("big.emf");
    QFile bigEmfFile(bigEmf);
    // An EMF file of exactly 65 MiB is over that format's own limit of 64 MiB. The limit depends
    // on the picture type.
    ASSERT_TRUE(bigEmfFile.open(QIODevice::WriteOnly) && bigEmfFile.resize(qint64(65) << 20));
    bigEmfFile.close();
    const QString pdf = out("never.pdf");
    // Cases with an empty marks value test the database path instead. A FIFO or a folder named as
    // the SQLite Data Source must be refused just like a bad picture.
    const struct {
        QString connection;
        QString marks;
        QString err;
    } cases[] = {
        {demo, fifo, QStringLiteral("Cannot open file %1: it is a FIFO, not a file.").arg(fifo)},
        {demo, fifoWmf,
         QStringLiteral("Cannot open file %1: it is a FIFO, not a file.").arg(fifoWmf)},
        {demo, zero,
         QStringLiteral("Cannot open file %1: it is a character device, not a file.").arg(zero)},
        {demo, folder, QStringLiteral("Cannot open file %1: it is a folder.").arg(folder)},
        {demo, loop, QStringLiteral("Cannot open file %1: too many levels of links.").arg(loop)},
        {demo, big,
         QStringLiteral("The picture file %1 is too large: 257 MiB, at most 256 MiB.").arg(big)},
        {demo, bigEmf,
         QStringLiteral("The picture file %1 is too large: 65 MiB, at most 64 MiB.").arg(bigEmf)},
        {QStringLiteral("Provider=SQLite;Data Source=") + fifoDb, QString(),
         QStringLiteral("The Data Source %1 is a FIFO, not a database file.").arg(fifoDb)},
        {QStringLiteral("Provider=SQLite;Data Source=") + folder, QString(),
         QStringLiteral("The Data Source %1 is a folder, not a database file.").arg(folder)},
    };
    for (const auto& c : cases) {
        QStringList args{"--connection", c.connection, "--invoice", "6070054", "--pdf", pdf};
        if (!c.marks.isEmpty()) {
            args << "--marks" << c.marks;
        }
        // The 20-second bound shows that no FIFO is opened for reading. Such an open would block
        // until a writer appeared, and none ever does here.
        QElapsedTimer timer;
        timer.start();
        const RunResult r = runInvoice(args);
        EXPECT_LT(timer.elapsed(), 20000) << c.err.toStdString();
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        // The message must match exactly after the connection hint is stripped, including the
        // file's name and the "invoice: " prefix.
        EXPECT_EQ(withoutConnectionHint(r.err), QStringLiteral("invoice: ") + c.err + u'\n');
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// Our limit of 64 million pixels is Qt's too: an 8000 × 8000 bitmap (192 MB) is drawn, one of
// 8001 × 8001 refused with our message, and no line of Qt's reaches standard error.
TEST_F(Binary, TheLargestBitmapsLoadAndLargerOnesAreRefusedWithOurMessage) {
    // 8000 × 8000 is 64,000,000 pixels, exactly the limit. 8001 × 8001 is 64,016,001 pixels, just
    // over it.
    const QString pdf = out("large.pdf");
    const QString large = blankBitmap(out("large.bmp"), 8000);
    RunResult r =
        runInvoice({"--connection", demo, "--invoice", "6070054", "--marks", large, "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the picture of 8000 \u00D7 8000 pixels is clipped")))
        << r.err.toStdString();
    // Qt's own image-loading complaints must not reach standard error. The program's check has to
    // stop the picture before Qt would.
    EXPECT_FALSE(r.err.contains(QStringLiteral("QImage"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("allocation limit"))) << r.err.toStdString();

    const QString larger = blankBitmap(out("larger.bmp"), 8001);
    r = runInvoice({"--connection", demo, "--invoice", "6070054", "--marks", larger, "--pdf", pdf});
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is this one line, so no message of Qt's comes before it.
    EXPECT_EQ(r.err, QStringLiteral("invoice: Bitmap image is not valid.\n"));
}

// Memory that runs out while a large picture is read ends the command with a message and
// status 1, not with an abort. The program runs with its address space limited (ulimit -v),
// which AddressSanitizer's shadow memory cannot run under.
TEST_F(Binary, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#ifdef INVOICE_SANITIZED
    GTEST_SKIP() << "an AddressSanitizer build cannot run with a limited address space";
#else
    // The bitmap holds 192,000,054 bytes, most of the memory the limited run has to work with.
    const QString large = blankBitmap(out("large.bmp"), 8000);
    // "$0" is the binary's path and "$@" its arguments. exec replaces the shell with the program,
    // so the program inherits the limit. ulimit -v counts in kibibytes, so 250000 is about 244 MiB
    // of address space.
    const RunResult r =
        runInvoiceLike(QStringLiteral("/bin/sh"),
                       {"-c", QStringLiteral("ulimit -v 250000 && exec \"$0\" \"$@\""),
                        QStringLiteral(INVOICE_BINARY), "--connection", demo, "--invoice",
                        "6070054", "--marks", large, "--pdf", out("never.pdf")},
                       QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    // The program must report the shortage itself and exit with 1, instead of ending on an
    // uncaught allocation failure.
    EXPECT_EQ(r.err,
              QStringLiteral("invoice: Not enough memory to load the picture %1.\n").arg(large));
#endif
}

TEST_F(Binary, ThePrePrintCheckWarnsOnStandardErrorAndStrictWritesNothing) {
    // One price too wide for its column, a P.O. number and a part number too long for theirs,
    // no amount in words.
    testing_support::FixtureDb db(
        testing_support::Engine::SQLite,
        testing_support::invoiceSql(
            {{"PO-1", "P1", "12345.6789", "1"},
             {"ABCDEFGHIJKLMNOPQRST", "PART-NUMBER-THAT-IS-THIRTY-TWO-B", "1", "1"}},
            "6070072"));
    // %1 becomes "warning" or "error". Worked numbers: the part number of 32 characters loses 15.
    // The P.O. number of 20 loses 1. The price 12345.6789 is shrunk from 10 pt to 9.5 pt instead
    // of being cut. Four findings in all.
    const QString findings = QStringLiteral(
        "invoice: 6070072: %1: page 1, invoice line 1, price: 12345.6789 printed at 9.5 pt instead "
        "of 10 pt\n"
        "invoice: 6070072: %1: page 1, invoice line 2, P.O. number: 1 of 20 characters does not "
        "fit\n"
        "invoice: 6070072: %1: page 1, invoice line 2, part number: 15 of 32 characters do not "
        "fit\n"
        "invoice: 6070072: %1: page 1, amount in words: missing\n");
    const QString pdf = out("checked.pdf");
    // The run uses the fixture's own SQLite database, built from the two lines above, not the demo
    // database.
    const QStringList args{"--connection", db.connectionString(), "--invoice", "6070072"};

    // Warned about, and written.
    RunResult r = runInvoice(args + QStringList{"--pdf", pdf});
    EXPECT_EQ(r.status, 0);
    // Without --strict each finding is a warning, the status stays 0, and the PDF is written.
    EXPECT_EQ(r.err, findings.arg(QStringLiteral("warning")));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // The shrunk price is still printed in full. pdftotext finds every digit of it.
    EXPECT_TRUE(
        QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("12345.6789")));
    // Removing the file here is what gives meaning to the "never written" check that follows.
    ASSERT_TRUE(QFile::remove(pdf));

    // --strict: errors, nothing written or printed (before any printer is looked for).
    r = runInvoice(args + QStringList{"--pdf", pdf, "--strict"});
    // Status 3 is kept for findings that stop the run under --strict.
    EXPECT_EQ(r.status, 3);
    // Under --strict the same four lines say "error". A summary line with the count follows them,
    // and the output file is left unwritten.
    EXPECT_EQ(r.err, findings.arg(QStringLiteral("error")) +
                         "invoice: 6070072: nothing written: the pre-print check found 4 things "
                         "the pages lose (--strict)\n");
    EXPECT_FALSE(QFile::exists(pdf));
    // The printer name does not exist, yet the run still ends with status 3 and "nothing printed".
    // This shows the check runs before any printer is looked up.
    r = runInvoice(args + QStringList{"--print", "--printer", "no-such-printer-here", "--strict"});
    EXPECT_EQ(r.status, 3);
    // endsWith is used because the four finding lines come first.
    EXPECT_TRUE(
        r.err.endsWith(QStringLiteral("nothing printed: the pre-print check found 4 "
                                      "things the pages lose (--strict)\n")))
        << r.err.toStdString();

    // The demo invoices with their words lose nothing (6070061's remark: see below).
    const std::pair<const char*, const char*> demos[] = {
        {"6070070", "FIVE HUNDRED ONLY"},
        {"6070071", "TWO HUNDRED TWO AND CENTS EIGHTY ONLY"},
    };
    // With correct words supplied, these two demo invoices pass --strict with no output on
    // standard error.
    for (const auto& [number, words] : demos) {
        r = runInvoice({"--connection", demo, "--invoice", number, "--words", words, "--pdf", pdf,
                        "--strict"});
        EXPECT_EQ(r.status, 0) << number;
        EXPECT_EQ(r.err, QString()) << number;
        // The PDF must exist and is removed, so the next iteration's run starts with no file
        // there.
        EXPECT_TRUE(QFile::remove(pdf)) << number;
    }
}

// A value that the invoice's fields cut to their sizes in bytes before the page is laid out (the
// remark to 200, an address to 60, a P.O. number to 20; a Chinese character counting two) is a
// finding like any other, and --strict stops the invoice for it.
TEST_F(Binary, ValuesTheInvoicesFieldSizesCutAreToldAndStrictStopsThem) {
    // The fixture has a P.O. number of 40 '1' characters and a first consignee address line of 64
    // 'D' characters. Both are longer than the field sizes named in the comment above.
    testing_support::FixtureDb db(
        testing_support::Engine::SQLite,
        testing_support::invoiceSql({{std::string(40, '1'), "P1", "1", "1"}}) +
            "UPDATE SP_MAS_ITEM SET DADDRESS1 = '" + std::string(64, 'D') + "';\n");
    struct Case {
        QString connection;
        const char* number;
        QString findings;  // %1: warning or error
    };
    // Worked: 6070072's remark loses 276 of 396 characters. That leaves 120 characters in 200
    // bytes, which fits when some of them take two bytes. The address keeps 60 of 64. The P.O.
    // number keeps 20 of 40 and is still one character too wide for its box.
    const Case cases[] = {
        {demo, "6070061",
         QStringLiteral("invoice: 6070061: %1: page 2, remark: 21 of 221 characters cut; the "
                        "invoice keeps 200 bytes\n")},
        {demo, "6070072",
         QStringLiteral("invoice: 6070072: %1: page 1, remark: 276 of 396 characters cut; the "
                        "invoice keeps 200 bytes\n")},
        {db.connectionString(), "6070054",
         QStringLiteral("invoice: 6070054: %1: page 1, consignee address line 1: 4 of 64 "
                        "characters cut; the invoice keeps 60 bytes\n"
                        // what is left is still too wide for its box
                        "invoice: 6070054: %1: page 1, invoice line 1, P.O. number: 1 of 20 "
                        "characters does not fit\n"
                        "invoice: 6070054: %1: page 1, invoice line 1, P.O. number: 20 of 40 "
                        "characters cut; the invoice keeps 20 bytes\n")},
    };
    const QString pdf = out("cut.pdf");
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the invoice number to every failure reported inside this iteration.
        SCOPED_TRACE(c.number);
        // --words auto keeps the amount-in-words finding out of the way, so only the findings
        // about cut values remain.
        const QStringList args{"--connection", c.connection, "--invoice", c.number,
                               "--words",      "auto",       "--pdf",     pdf};
        RunResult r = runInvoice(args);
        EXPECT_EQ(r.status, 0);
        // Comparing std::string values makes gtest print both texts in full, which is easier to
        // read than QString values in a failure.
        EXPECT_EQ(r.err.toStdString(), c.findings.arg(QStringLiteral("warning")).toStdString());
        ASSERT_TRUE(QFile::remove(pdf));
        r = runInvoice(args + QStringList{"--strict"});
        EXPECT_EQ(r.status, 3);
        // startsWith is used because --strict adds a summary line after the findings.
        EXPECT_TRUE(r.err.startsWith(c.findings.arg(QStringLiteral("error"))))
            << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// --words auto: the words made from the total are printed after "SAY TOTAL USD DOLLARS" and
// pass the check; words that read another amount are a warning, and an error with --strict.
TEST_F(Binary, TheAmountInWordsIsMadeFromTheTotalAndCheckedAgainstIt) {
    const QString pdf = out("words.pdf");
    // The lambda returns the text of the PDF written to pdf at the moment it is called. Each call
    // runs pdftotext again.
    const auto pdfText = [&] {
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.waitForFinished(30000));
        // As laid out: the words on the line of their caption; runs of blanks as one.
        return QString::fromUtf8(text.readAllStandardOutput()).simplified();
    };
    // 6070054 has a line whose quantity prints other than its amount uses, 6070061 a remark
    // longer than the invoice keeps: told, no more.
    const QString quantity = QStringLiteral(
        "invoice: 6070054: warning: page 1, invoice line 2: quantity 2.5 prints as 2; its amount "
        "uses 2.5\n");
    // Each case pairs the words expected on the page with the exact standard error. Generated
    // words are made in upper case and end in "ONLY".
    const struct {
        const char* number;
        const char* text;
        QString err;
    } made[] = {
        {"6070054", "SAY TOTAL USD DOLLARS NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY",
         quantity},
        {"6070061",
         "SAY TOTAL USD DOLLARS FOURTEEN THOUSAND EIGHT HUNDRED NINETY EIGHT AND CENTS TWENTY "
         "FIVE ONLY",
         QStringLiteral("invoice: 6070061: warning: page 2, remark: 21 of 221 characters cut; the "
                        "invoice keeps 200 bytes\n")},
    };
    for (const auto& [number, text, err] : made) {
        const RunResult r = runInvoice(
            {"--connection", demo, "--invoice", number, "--words", "auto", "--pdf", pdf});
        EXPECT_EQ(r.status, 0) << number << r.err.toStdString();
        EXPECT_EQ(r.err, err);
        // This matches the caption and the words as one run. That works because pdfText collapses
        // the layout's blanks.
        EXPECT_TRUE(pdfText().contains(QLatin1String(text))) << pdfText().toStdString();
        ASSERT_TRUE(QFile::remove(pdf));
    }
    // auto-zh makes the words in Chinese from the same total, 949.32. The only finding is still
    // the quantity one.
    RunResult r =
        runInvoice({"--connection", demo, "--invoice", "6070054", "--words=auto-zh", "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, quantity);
    // The expected string is what auto-zh gives for this invoice's total.
    EXPECT_TRUE(pdfText().contains(QStringLiteral("美金玖佰肆拾玖元參角貳分整")))
        << pdfText().toStdString();

    // Typed words: the word AUTO itself, and an amount with two digits swapped.
    r = runInvoice({"--connection", demo, "--invoice", "6070054", "--words=AUTO", "--pdf", pdf});
    // "AUTO" in capitals is taken as typed words, not as the keyword. It is printed and, not being
    // a number word, cannot be checked. That is a warning, not an error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, quantity + QStringLiteral("invoice: 6070054: warning: page 1: amount in "
                                               "words not checked: AUTO is not a number word\n"));
    EXPECT_TRUE(pdfText().contains(QStringLiteral("SAY TOTAL USD DOLLARS AUTO")));
    // 949.23 has the two cent digits of the real total 949.32 swapped, so the words describe a
    // different amount than the total.
    const QStringList swapped{"--connection", demo,
                              "--invoice",    "6070054",
                              "--words",      "NINE HUNDRED FORTY NINE AND CENTS TWENTY THREE ONLY",
                              "--pdf",        pdf};
    r = runInvoice(swapped);
    EXPECT_EQ(r.status, 0);
    // Each finding is one line on standard error. The word check names both amounts, as read from
    // the words and as totalled.
    EXPECT_EQ(r.err, quantity + QStringLiteral("invoice: 6070054: warning: page 1: amount in "
                                               "words reads 949.23, the total is 949.32\n"));
    ASSERT_TRUE(QFile::remove(pdf));
    // The same wrong words with --strict: both findings become errors, the count in the summary is
    // 2, and no file is written.
    r = runInvoice(swapped + QStringList{"--strict"});
    EXPECT_EQ(r.status, 3);
    // The copy made by QString(quantity) keeps quantity itself unchanged for any later use.
    EXPECT_EQ(r.err, QString(quantity).replace(QStringLiteral("warning"), QStringLiteral("error")) +
                         QStringLiteral("invoice: 6070054: error: page 1: amount in words reads "
                                        "949.23, the total is 949.32\n"
                                        "invoice: 6070054: nothing written: the pre-print check "
                                        "found 2 things the pages lose (--strict)\n"));
    EXPECT_FALSE(QFile::exists(pdf));

    // A total below zero is not put in words: an error, nothing written.
    testing_support::FixtureDb credit(testing_support::Engine::SQLite,
                                      testing_support::invoiceSql({{"PO-1", "P1", "-2.5", "2"}}));
    // One line of price -2.5 and quantity 2 gives a total of -5.00. No words are made for a
    // negative total, and that stops the run with status 1 even without --strict.
    r = runInvoice({"--connection", credit.connectionString(), "--invoice", "6070054", "--words",
                    "auto", "--pdf", pdf});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral("invoice: The total is -5.00, below zero: no amount in words "
                                    "is made for it; type the words.\n"));
    EXPECT_FALSE(QFile::exists(pdf));
}

// The printed total is the exact sum of the printed amounts, and the words made from it read
// the same cents: no running sum of doubles shows through (99.9999999999986, 5.55E-17).
TEST_F(Binary, TheTotalsAreTheSumsOfThePrintedLines) {
    using testing_support::SourceLine;
    std::vector<SourceLine> thousand;
    for (int i = 0; i < 1000; ++i) {
        // Worked: 1000 lines of 0.10 make exactly 100. The page must show "USD 100", the quantity
        // 1000 PCS, and the words ONE HUNDRED ONLY.
        thousand.push_back({"PO-" + std::to_string(i), "P", "0.10", "1"});
    }
    struct Case {
        const char* name;
        std::vector<SourceLine> lines;
        const char* total;
        const char* quantity;
        const char* words;
    };
    // Worked: 0.10 + 0.20 − 0.30 = 0. 0.01 + 10,000,000 − 10,000,000 = 0.01, on a quantity of 1 +
    // 1 − 1 = 1. 12345.60 − 7.12 + 0.30 − 0.20 − 0.10 = 12338.48, on 10 + 1 + 3 + 1 + 1 = 16
    // pieces.
    const Case cases[] = {
        {"a thousand lines of 0.10", thousand, "USD 100", "1000 PCS", "ONE HUNDRED ONLY"},
        {"a returned item cancels",
         {{"PO-1", "P1", "0.10", "1"}, {"PO-2", "P2", "0.20", "1"}, {"PO-3", "P3", "-0.30", "1"}},
         "USD 0",
         "3 PCS",
         "ZERO ONLY"},
        {"a large line merged back down",
         {{"PO-1", "P1", "0.01", "1"},
          {"PO-2", "P2", "10000000", "1"},
          {"PO-2", "P2", "10000000", "-1"}},
         "USD 0.01",
         "1 PCS",
         "CENTS ONE ONLY"},
        {"five lines that partly cancel",
         {{"PO-1", "P1", "1234.56", "10"},
          {"PO-2", "P2", "-7.12", "1"},
          {"PO-3", "P3", "0.1", "3"},
          {"PO-4", "P4", "-0.2", "1"},
          {"PO-5", "P5", "-0.1", "1"}},
         "USD 12338.48",
         "16 PCS",
         "TWELVE THOUSAND THREE HUNDRED THIRTY EIGHT AND CENTS FORTY EIGHT ONLY"},
    };
    const QString pdf = out("totals.pdf");
    for (const Case& c : cases) {
        // Each case builds its own SQLite database from its lines, so every case starts from the
        // same invoice 6070054 and nothing carries over.
        testing_support::FixtureDb db(testing_support::Engine::SQLite,
                                      testing_support::invoiceSql(c.lines));
        const RunResult r = runInvoice({"--connection", db.connectionString(), "--invoice",
                                        "6070054", "--words", "auto", "--pdf", pdf, "--strict"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.toStdString(), "") << c.name;
        // The summary band is on the last page, the totals on one line and the words below.
        const QString text =
            testing_support::toolOutput(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                .simplified();
        // In the -layout text, the summary line runs: quantity, total, then the caption and the
        // words. The next caption, "Remark", follows right after, which proves nothing was printed
        // between them.
        const QString totals =
            QStringLiteral("%1 %2 SAY TOTAL USD DOLLARS %3")
                .arg(QLatin1String(c.quantity), QLatin1String(c.total), QLatin1String(c.words));
        EXPECT_TRUE(text.contains(totals + QStringLiteral(" Remark")))
            << c.name << ": " << text.right(200).toStdString();
        ASSERT_TRUE(QFile::remove(pdf));
    }
}

// A new line's amount uses the quantity as read, while the line prints it whole: told.
TEST_F(Binary, AQuantityPrintedOtherThanItsAmountUsesIsTold) {
    const QString pdf = out("quantity.pdf");
    const QStringList args{"--connection", demo,   "--invoice", "6070054",
                           "--words",      "auto", "--pdf",     pdf};
    // Demo invoice 6070054 has a line whose quantity is 2.5. It prints as 2, while its amount uses
    // 2.5.
    RunResult r = runInvoice(args);
    EXPECT_EQ(r.status, 0);
    const QString finding =
        QStringLiteral("page 1, invoice line 2: quantity 2.5 prints as 2; its amount uses 2.5\n");
    EXPECT_EQ(r.err, QStringLiteral("invoice: 6070054: warning: ") + finding);
    ASSERT_TRUE(QFile::remove(pdf));
    r = runInvoice(args + QStringList{"--strict"});
    EXPECT_EQ(r.status, 3);
    // Under --strict the finding's line begins with "error" instead of "warning". The summary
    // follows it.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: 6070054: error: ") + finding))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(Binary, HelpAndVersion) {
    // --help needs no connection. It prints to standard output and exits with 0.
    const RunResult help = runInvoice({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--invoice NUMBER")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("--words auto-zh")));
    // This checks the usage line's output choice, a PDF file or "-" with the optional --pdf-a, as
    // it appears in the help.
    EXPECT_TRUE(help.out.contains(QStringLiteral("(--pdf FILE|- [--pdf-a]")));
    const RunResult version = runInvoice({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version line starts with the program's name and a blank. The number after it is not
    // checked here.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("invoice ")));
}

TEST_F(Binary, PrintingWithoutAPrinterFailsClearly) {
    const RunResult r = runInvoice({"--connection", demo, "--invoice", "6070054", "--words",
                                    "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY", "--print",
                                    "--printer", "no-such-printer-here"});
    EXPECT_EQ(r.status, 1);
    // Which of the two messages appears depends on the machine: no printer installed at all, or no
    // printer by that name. Either way the status is 1.
    EXPECT_TRUE(r.err.contains(QStringLiteral("invoice: No printer is installed.")) ||
                r.err.contains(QStringLiteral(
                    "invoice: There is no printer named \"no-such-printer-here\"\n")))
        << r.err.toStdString();
}

// Through the throwaway print server: one job a print, named after the invoice, on Letter
// wherever the printer has it, else whole on the printer's paper; copies and pages as asked.
TEST_F(Binary, PrintsOneWholeJobNamedAfterTheInvoice) {
    REQUIRE_PRINT_SERVER();
    using testing_support::printedFiles;
    struct Case {
        QStringList args;
        QString queue;  // where the job goes
        // This is the number of pages in the printed file, copies included. Three copies of a
        // one-page invoice give 3.
        int pages;      // sheets in the printed file
        QString size;
    };
    const QString letter = QStringLiteral("612 x 792 pts (letter)");
    // The rows run in order. Every Letter case comes before the A4-only case, which compares its
    // words with the text of the last Letter job. Moving that row up would leave letterText empty.
    const Case cases[] = {
        {{"--print"}, "invoice-letter", 1, letter},  // the default printer
        {{"--print", "--printer", "invoice-letter", "--copies", "3"}, "invoice-letter", 3, letter},
        {{"--print", "--printer", "invoice-letter", "--pages", "1-1"}, "invoice-letter", 1, letter},
        // Letter with unprintable edges: still Letter, the whole sheet.
        {{"--print", "--printer", "invoice-a4", "--copies", "2"}, "invoice-a4", 2, letter},
        // No Letter at all: the page whole on A4, and a warning.
        {{"--print", "--printer", "invoice-a4only"},
         "invoice-a4only",
         1,
         QStringLiteral("595 x 842 pts (A4)")},
    };
    // With --words auto the invoice passes its checks, so any warning on standard error comes from
    // printing.
    const QStringList base = {"--connection", demo, "--invoice", "6070054", "--words", "auto"};
    QString letterText;
    for (const Case& c : cases) {
        const QString what = c.args.join(' ');
        // The number of files already printed to the queue is taken first. The new job can then be
        // told apart from earlier ones.
        const qsizetype before = printedFiles(c.queue).size();
        const RunResult r = runInvoice(base + c.args);
        ASSERT_EQ(r.status, 0) << what.toStdString() << "\n" << r.err.toStdString();
        // waitForPrinted returns the path of the next file printed to the queue, or an empty
        // string if none arrives.
        const QString pdf = testing_support::waitForPrinted(c.queue, before);
        ASSERT_FALSE(pdf.isEmpty()) << what.toStdString();
        // Exactly one new file means the copies travel as a single job, not as one job per copy.
        EXPECT_EQ(printedFiles(c.queue).size(), before + 1) << what.toStdString();  // one job
        EXPECT_EQ(testing_support::printedJobName(pdf), QStringLiteral("Invoice 6070054"));
        const QString info = testing_support::poppler("pdfinfo", {pdf});
        // pdfinfo pads the "Pages:" label to a fixed width, so the line is matched exactly.
        EXPECT_TRUE(info.contains(QStringLiteral("Pages:           %1\n").arg(c.pages)))
            << what.toStdString() << "\n"
            << info.toStdString();
        EXPECT_TRUE(info.contains(c.size)) << what.toStdString() << "\n" << info.toStdString();
        // -l 1 limits pdftotext to the first page.
        const QString text = testing_support::poppler("pdftotext", {"-l", "1", pdf, "-"});
        EXPECT_TRUE(text.contains(QStringLiteral("H_CI6070054"))) << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral("NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY")));
        // The Letter text is kept so the A4-only case can compare against it. Printing on Letter
        // must not mention the paper.
        if (c.size == letter) {
            letterText = text.simplified();
            EXPECT_FALSE(r.err.contains(QStringLiteral("Letter")));
        } else {
            // Every word of the Letter page, inside the printable area (6 mm edges).
            EXPECT_EQ(text.simplified().split(' '), letterText.split(' '));
            // A4 is 595 × 842 points. 6 mm is 6 / 25.4 × 72 ≈ 17 points, taken off every edge.
            const QRectF printable = QRectF(0, 0, 595, 842).adjusted(17, 17, -17, -17);
            EXPECT_TRUE(printable.contains(testing_support::textBounds(pdf)));
            // 92 % matches fitting Letter's 612-point width into A4's printable 595 − 34 = 561
            // points: 561 / 612 ≈ 0.917. The height, 808 available against 792 needed, leaves room
            // to spare.
            EXPECT_TRUE(r.err.contains(QStringLiteral(
                "invoice: 6070054: warning: The printer invoice-a4only has no Letter paper: the "
                "invoice prints whole on A4, at 92 %\n")))
                << r.err.toStdString();
        }
    }

    // A page the invoice does not have: nothing printed, the page count named.
    const qsizetype before = printedFiles(QStringLiteral("invoice-letter")).size();
    // Queued jobs are counted as well as printed files. A job that was accepted but not yet
    // printed would also fail the checks below.
    const qsizetype jobs = testing_support::queueJobs(QStringLiteral("invoice-letter")).size();
    const RunResult r = runInvoice(base + QStringList{"--print", "--pages", "1-2"});
    EXPECT_EQ(r.status, 1);
    // This asks for page 2 of a one-page invoice. The message names the page count and the page
    // that is missing, and nothing is sent to the printer.
    EXPECT_TRUE(
        r.err.endsWith(QStringLiteral("invoice: The invoice has 1 page; --pages 1-2 asks "
                                      "for page 2.\n")))
        << r.err.toStdString();
    EXPECT_EQ(testing_support::queueJobs(QStringLiteral("invoice-letter")).size(), jobs);
    EXPECT_EQ(printedFiles(QStringLiteral("invoice-letter")).size(), before);
}

// ---- Where the PDF goes, and what a failed write leaves ----

QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    // This uses EXPECT because the helper returns a value. A file that cannot be opened yields an
    // empty array and a reported failure.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return file.readAll();
}

// Runs a shell command line; the invoice binary is $INVOICE. Returns the shell's status and
// what the command wrote.
RunResult runShell(const QString& script) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Scripts refer to the binary as "$INVOICE". INVOICE_BINARY is its compile-time path.
    env.insert(QStringLiteral("INVOICE"), QStringLiteral(INVOICE_BINARY));
    // bash rather than sh, because the scripts use "set -o pipefail" and bash's ulimit.
    return runInvoiceLike(QStringLiteral("bash"), {QStringLiteral("-c"), script}, env);
}

class Output : public Binary {
  protected:
    QStringList invoiceArgs() const {
        // Invoice 6070071 with generated words has no findings. These runs write standard error
        // only when the output itself fails.
        return {"--connection", demo, "--invoice", "6070071", "--words", "auto"};
    }
    // The shell words of the same run, for a command line of bash.
    QString shellArgs() const {
        // This must stay equal to invoiceArgs in shell form. The single quotes keep the data
        // source string as one word, as long as the database path holds no single quote.
        return QStringLiteral(
                   "--connection 'Provider=SQLite;Data Source=%1' --invoice 6070071 "
                   "--words auto")
            .arg(QStringLiteral(INVOICE_DEMO_DB));
    }
    // An earlier good PDF of another invoice at fileName; returns its bytes.
    QByteArray earlierPdf(const QString& fileName) {
        // Invoice 6070061 gives different bytes than 6070071. An earlier file that was
        // overwritten, even partly, is then caught by the byte comparison.
        const RunResult r = runInvoice(
            {"--connection", demo, "--invoice", "6070061", "--words", "auto", "--pdf", fileName});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return readAll(fileName);
    }
};

TEST_F(Output, AFailedWriteFailsAndLeavesTheEarlierFileAsItWas) {
    // The PDF (about 16 kB) does not fit: a file-size limit of 8 kB (the program takes EFBIG
    // instead of dying of SIGXFSZ), or a full disk (a 32 kB tmpfs that the earlier file of some
    // 24 kB nearly fills; mounting needs root).
    struct Case {
        const char* name;
        bool needsRoot;
        QString reason;
    };
    const Case cases[] = {
        {"file-size limit", false, QStringLiteral("File too large")},
        {"full disk", true, QStringLiteral("No space left on device")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases needing root are skipped with a note on standard output, so the test passes
        // without them.
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped " << c.name << ": mounting a tmpfs needs root\n";
            continue;
        }
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("invoice.pdf"));
        const QByteArray before = earlierPdf(target);
        // The earlier file must be over 20000 bytes. Per the note above, that is what leaves the
        // 32 kB tmpfs too little room for the new PDF.
        ASSERT_GT(before.size(), 20000);
        QString script;
        // The script: set -e covers the setup steps. A mount failure exits with 77. The trap
        // unmounts on every exit. After the run, cmp yields 99 if the copy on the tmpfs changed,
        // and ls yields 98 if anything besides invoice.pdf was left there.
        if (c.needsRoot) {
            // The earlier file moves onto a tmpfs with too little room left for the new one.
            script =
                QStringLiteral(
                    "set -e; m=%1/mnt; mkdir $m; mount -t tmpfs -o size=32k tmpfs $m || exit 77; "
                    "trap 'umount $m' EXIT; cp %2 $m/; set +e; \"$INVOICE\" %3 --pdf "
                    "$m/invoice.pdf; s=$?; cmp -s %2 $m/invoice.pdf || s=99; "
                    "[ \"$(ls $m)\" = invoice.pdf ] || s=98; exit $s")
                    .arg(folder.path(), target, shellArgs());
        } else {
            // bash's ulimit -f counts in 1024-byte blocks, so the limit is 8 KiB. exec passes that
            // limit to the program itself.
            script = QStringLiteral("ulimit -f 8; exec \"$INVOICE\" %1 --pdf %2")
                         .arg(shellArgs(), target);
        }
        const RunResult r = runShell(script);
        // 77 is the script's own code for a tmpfs that could not be mounted, so that case is
        // skipped, not failed.
        if (r.status == 77) {
            std::cout << "skipped " << c.name << ": no tmpfs could be mounted\n";
            continue;
        }
        // A status of 99 or 98 from the script fails this check too, and the comment tells which
        // one happened.
        EXPECT_EQ(r.status, 1) << r.err.toStdString();  // 99: changed, 98: litter left
        // In the root case the message names the copy on the tmpfs, not the original target.
        const QString mounted =
            c.needsRoot ? folder.filePath(QStringLiteral("mnt/invoice.pdf")) : target;
        EXPECT_EQ(r.err.toStdString(), QStringLiteral("invoice: Cannot write file %1. %2.\n")
                                           .arg(mounted, c.reason)
                                           .toStdString());
        // The earlier file must survive byte for byte. A partly written replacement would also
        // fail this check.
        EXPECT_TRUE(readAll(target) == before);  // byte for byte
        // QDir::Files lists only files. The "mnt" folder is ignored, and a temporary file left
        // beside the target would show.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).join(u' ').toStdString(),
                  "invoice.pdf");  // no temporary file left
    }
}

TEST_F(Output, DevicesAndFifosAreWrittenIntoAndFoldersRefused) {
    struct Case {
        QString target;
        int status;
        QString err;
    };
    const QString folder = out("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    // /dev/full refuses every write with ENOSPC. /dev/null takes all of it, with status 0 and no
    // output. A folder is refused by name.
    const Case cases[] = {
        {QStringLiteral("/dev/full"), 1,
         QStringLiteral("invoice: Cannot write file /dev/full. No space left on device.\n")},
        {QStringLiteral("/dev/null"), 0, QString()},
        {folder, 1, QStringLiteral("invoice: Cannot write file %1. It is a folder.\n").arg(folder)},
    };
    for (const Case& c : cases) {
        const RunResult r = runInvoice(invoiceArgs() + QStringList{"--pdf", c.target});
        EXPECT_EQ(r.status, c.status) << c.target.toStdString();
        EXPECT_EQ(r.err, c.err);
    }
    // Still what they were (as root a file renamed over them would replace them).
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Nothing may be created inside the folder that was refused as a target.
    EXPECT_TRUE(QDir(folder).isEmpty());

    // A FIFO: the reader gets the whole PDF, and the FIFO stays.
    const QString fifo = out("pdf.fifo");
    // This is a FIFO as the --pdf target. Unlike a regular file, it must be opened and written
    // into, not replaced.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    // cat is started first as the FIFO's reader. Without a reader, the program's open for writing
    // would block.
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    const RunResult r = runInvoice(invoiceArgs() + QStringList{"--pdf", fifo});
    // The reader finishes when the program closes the FIFO, which happens once the whole PDF has
    // passed through.
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray pdf = reader.readAllStandardOutput();
    EXPECT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(20).toStdString();
    // A PDF starts with "%PDF-" and ends with "%%EOF". Both present means the reader got the whole
    // file.
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    // It must still be a FIFO. Renaming a temporary file over it would have made it a regular
    // file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// No output may be the database being read, by whatever name: the database and the files SQLite
// keeps beside it stay byte for byte, and nothing is made in their place.
TEST_F(Output, NoOutputIsTheDatabaseBeingRead) {
    const QString folder = out("db");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Named as --pdf-dir would name the invoice's PDF, to be one of that folder's entries too.
    const QString db = QDir(folder).filePath(QStringLiteral("invoice-6070071.pdf"));
    // This is a private copy of the demo database, so the runs below can be checked against it
    // without touching the shared file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(INVOICE_DEMO_DB), db));
    const QByteArray before = readAll(db);
    const QString symlink = out("link.pdf");
    ASSERT_TRUE(QFile::link(db, symlink));
    const QString hardLink = out("hard.pdf");
    // A hard link has a different name but the same inode, so only a check on file identity, not
    // on names, can see that it is the database.
    ASSERT_EQ(::link(QFile::encodeName(db).constData(), QFile::encodeName(hardLink).constData()),
              0);
    struct Case {
        QStringList output;
        QString named;  // the file the message names
    };
    // The rows use every name the database can go by: the literal path, a path through ".." and
    // ".", a symbolic link, a hard link, SQLite's "-journal" and "-wal" files beside it, and
    // --pdf-dir, whose computed name is the database. The message names each path as given.
    const Case cases[] = {
        {{"--pdf", db}, db},
        {{"--pdf", folder + QStringLiteral("/../db/./invoice-6070071.pdf")},
         folder + QStringLiteral("/../db/./invoice-6070071.pdf")},
        {{"--pdf", symlink}, symlink},
        {{"--pdf", hardLink}, hardLink},
        {{"--pdf", db + QStringLiteral("-journal")}, db + QStringLiteral("-journal")},
        {{"--pdf", db + QStringLiteral("-wal")}, db + QStringLiteral("-wal")},
        {{"--pdf-dir", folder}, db},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.join(u' ').toStdString());
        // The run reads from the copy itself, so each output in the table aims at the very
        // database being read.
        const RunResult r = runInvoice(
            QStringList{"--connection", QStringLiteral("Provider=SQLite;Data Source=%1").arg(db),
                        "--invoice", "6070071", "--words", "auto"} +
            c.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(),
                  QStringLiteral("invoice: Cannot write file %1. It is the database the invoices "
                                 "are read from, or a file of it.\n")
                      .arg(c.named)
                      .toStdString());
        EXPECT_TRUE(readAll(db) == before);
        // The folder holds only the database afterward. No journal, WAL or temporary file is left
        // next to it, hidden ones included.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"invoice-6070071.pdf"});
    }
}

// A file the user named that is replaced keeps its mode, owner and group; a link the user named
// stays a link, and the file it leads to is the one replaced.
TEST_F(Output, AReplacedFileKeepsItsModeOwnerAndGroup) {
    const QString target = out("kept.pdf");
    QFile earlier(target);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    const QByteArray path = QFile::encodeName(target);
    const bool root = ::geteuid() == 0;
    // As root, the file is given to an owner and group other than root's. A replacement made by
    // root would otherwise change them, and keeping them could not be shown.
    if (root) {
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    // The file's mode is set to 0640. The replaced file must get the same 0640, not the one that
    // new files get by default.
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    const QString link = out("link-to-kept.pdf");
    ASSERT_TRUE(QFile::link(target, link));
    // First the file is named directly, then through the link. In both rounds the stat of the
    // target itself is checked.
    for (const QString& named : {target, link}) {
        SCOPED_TRACE(named.toStdString());
        const RunResult r = runInvoice(invoiceArgs() + QStringList{"--pdf", named});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(readAll(target).startsWith("%PDF-"));
        struct stat after {};
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        // A new inode shows the file was replaced, by writing a new one and renaming it into
        // place, rather than written over in place.
        EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written over
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        // The second round, through the link, is compared with the result of the first.
        before = after;
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Only the two names remain: kept.pdf and the link. No temporary file is left, hidden ones
    // included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(Output, DashWritesThePdfToStandardOutput) {
    // Through a pipe, read by poppler from its standard input.
    RunResult r = runShell(
        QStringLiteral("set -o pipefail; \"$INVOICE\" %1 --pdf - | pdfinfo -").arg(shellArgs()));
    // With pipefail, the pipeline fails if either the program or pdfinfo fails.
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // "pdfinfo -" reads the PDF from its standard input. One page and the title show the PDF came
    // through the pipe complete.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Invoice 6070071"))) << r.out.toStdString();
    // When writing to standard output, the program writes nothing to standard error.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // A standard output that takes nothing.
    r = runShell(QStringLiteral("\"$INVOICE\" %1 --pdf - > /dev/full").arg(shellArgs()));
    // Standard output pointing at /dev/full makes every write fail. The message names standard
    // output, not a file.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral(
                         "invoice: Cannot write to standard output. No space left on device.\n"));

    // A terminal gets no PDF (script(1) gives the program one).
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        // The checks above still count when the terminal case is skipped.
        GTEST_SKIP() << "script(1) is not installed";
    }
    // script -q runs the command on a pseudo-terminal, and -e passes on the command's exit status.
    // Single quotes inside shellArgs become '\'' so they survive inside the outer single-quoted
    // command.
    r = runShell(QStringLiteral("script -qec '\"$INVOICE\" %1 --pdf -' /dev/null")
                     .arg(QString(shellArgs()).replace(u'\'', QStringLiteral("'\\''"))));
    // The pseudo-terminal carries everything to script's standard output, so the message is read
    // from r.out, not r.err.
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("invoice: standard output is a terminal: nothing "
                                      "written.")))
        << r.out.toStdString();
    // Nothing of a PDF may reach the terminal, not even its header.
    EXPECT_FALSE(r.out.contains(QStringLiteral("%PDF")));
}

TEST_F(Output, ThePdfCarriesItsDocumentInformation) {
    const QString pdf = out("info.pdf");
    // One second is subtracted because the creation date may be kept to whole seconds. A file made
    // just after `started` could otherwise appear to be older.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    const RunResult r = runInvoice(invoiceArgs() + QStringList{"--pdf", pdf});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // -isodates makes pdfinfo print dates in ISO 8601, which QDateTime::fromString parses with
    // Qt::ISODate.
    const RunResult info = runInvoiceLike(QStringLiteral("pdfinfo"), {"-isodates", pdf},
                                          QProcessEnvironment::systemEnvironment());
    // pdfinfo writes syntax errors to standard error, so an empty standard error also means the
    // file parsed cleanly.
    EXPECT_TRUE(info.err.isEmpty()) << info.err.toStdString();  // no syntax errors either
    const QString expected[] = {
        QStringLiteral("Title:           Invoice 6070071\n"),
        QStringLiteral("Subject:         Commercial invoice\n"),
        QStringLiteral("Creator:         invoice " INVOICE_VERSION "\n"),
    };
    for (const QString& line : expected) {
        EXPECT_TRUE(info.out.contains(line)) << info.out.toStdString();
    }
    const QRegularExpressionMatch date =
        QRegularExpression(QStringLiteral(R"(CreationDate:\s+(\S+)\n)")).match(info.out);
    ASSERT_TRUE(date.hasMatch()) << info.out.toStdString();
    const QDateTime created = QDateTime::fromString(date.captured(1), Qt::ISODate);
    // The creation date must fall between the start of the test and now, which shows it is the
    // time of the run.
    EXPECT_GE(created, started) << date.captured(1).toStdString();
    EXPECT_LE(created, QDateTime::currentDateTimeUtc());
    // The document information comes as an incremental update: the file is sound throughout.
    const RunResult check = runInvoiceLike(QStringLiteral("qpdf"), {"--check", pdf},
                                           QProcessEnvironment::systemEnvironment());
    // qpdf --check exits with 0 only when it finds no errors in the file.
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
}

// A saved page file: with --pdf its pages are written as a PDF without windows, the same pages
// as the invoice's own PDF; without, the preview opens on it and stays until closed. A file that
// is no page file is an error (in the preview also an error box, which waits for a click).
TEST_F(Binary, APageFileIsWrittenAsPdfOrOpenedInThePreview) {
    const QString pages = out("6070061.ipf");
    {
        // The page file is built in-process from the demo invoice. The block scope closes the
        // source and the table before the binary runs.
        InvoiceSource source(demo);
        MemoryTable table = makeInvoiceLineTable();
        const auto content = buildInvoice(source, table, {QStringLiteral("6070061"), {}, {}});
        ASSERT_TRUE(content.has_value());
        savePageFile(pages, *content);
    }
    const RunResult direct =
        runInvoice({"--connection", demo, "--invoice", "6070061", "--pdf", out("direct.pdf"),
                    "--locale", "en_US"});  // the page file's texts are made in the tests' locale
    ASSERT_EQ(direct.status, 0) << direct.err.toStdString();
    // The display variables are removed so the conversion proves it needs no window system.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        noDisplay.remove(QLatin1String(name));
    }
    // The page file is given as the only positional argument. With --pdf it is converted, not
    // shown.
    const RunResult fromFile = runInvoice({pages, "--pdf", out("pages.pdf")}, noDisplay);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
    EXPECT_TRUE(fromFile.err.isEmpty()) << fromFile.err.toStdString();
    const auto text = [](const QString& pdf) {
        return testing_support::toolOutput(QStringLiteral("pdftotext"), {pdf, "-"});
    };
    EXPECT_TRUE(text(out("pages.pdf")).contains(QStringLiteral("H_CI6070061")));
    // The page file's PDF must have the same text as the PDF made directly from the database.
    EXPECT_EQ(text(out("pages.pdf")).toStdString(), text(out("direct.pdf")).toStdString());
    // Both ways of making the PDF give the two pages of 6070061.
    EXPECT_TRUE(testing_support::toolOutput(QStringLiteral("pdfinfo"), {out("pages.pdf")})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\n"))));

    // No page file: an error that names it; nothing written.
    const QString notPages = out("not.ipf");
    QFile bad(notPages);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The content looks like a page-file header with one letter wrong. It must still be refused.
    bad.write("INVOICE-PAGEZ and more");
    bad.close();
    // One file has the wrong content and one is missing. Each error names the file and leaves no
    // PDF behind.
    for (const QStringList& args : {QStringList{notPages, "--pdf", out("never.pdf")},
                                    QStringList{out("missing.ipf"), "--pdf", out("never.pdf")}}) {
        const RunResult r = runInvoice(args, noDisplay);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: ")) && r.err.contains(args[0]))
            << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out("never.pdf")));
    }
    // The preview without a display says so; on one, it opens and stays open.
    const RunResult headless = runInvoice({pages}, noDisplay);
    // Without a display the preview cannot open. The result is one error and status 1, not a
    // crash.
    EXPECT_EQ(headless.status, 1);
    EXPECT_TRUE(headless.err.contains(QStringLiteral("no display to open the preview on")))
        << headless.err.toStdString();
    QProcess preview;
    QProcessEnvironment offscreen = noDisplay;
    // Qt's offscreen platform gives the preview a window system without a real display.
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    preview.setProcessEnvironment(offscreen);
    preview.start(QStringLiteral(INVOICE_BINARY), {pages});
    ASSERT_TRUE(preview.waitForStarted());
    // The preview must still be running after 3 seconds, which shows it stays open until closed.
    // If it had exited, its standard error is shown.
    EXPECT_FALSE(preview.waitForFinished(3000)) << preview.readAllStandardError().toStdString();
    // kill ends the still-running preview. waitForFinished then collects it before standard error
    // is read.
    preview.kill();
    preview.waitForFinished();
    const QString said = QString::fromUtf8(preview.readAllStandardError());
    // Killing the preview is not an error, so nothing it said before being killed may start with
    // "invoice:".
    EXPECT_FALSE(said.contains(QStringLiteral("invoice:"))) << said.toStdString();
}

// Where the connection string comes from: each source in turn, the ones below it pointing at
// databases that do not exist, so only the winner can print.
class Configuration : public Binary {
  protected:
    // The user and system configuration folders are moved into the temporary folder through the
    // XDG variables. The host's INVOICE_CONNECTION is dropped. env itself was filled from the
    // system environment when the fixture was built, before SetUp.
    void SetUp() override {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("user")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
        env.remove(QStringLiteral("INVOICE_CONNECTION"));
    }
    // A path under /no/such never exists. A source given this string cannot connect, so a run that
    // succeeds has used the winning source.
    static QString missing(const char* name) {
        return QStringLiteral("Provider=SQLite;Data Source=/no/such/%1.sqlite")
            .arg(QLatin1String(name));
    }
    // The folder is created first, then the file is truncated and written. Permissions are set
    // after the file is closed. An ASSERT failure here leaves only this helper, not the test.
    void write(const QString& path, const QByteArray& text, QFile::Permissions permissions) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }
    QString userFile() { return dir.filePath(QStringLiteral("user/invoice/invoice.conf")); }
    QString systemFile() { return dir.filePath(QStringLiteral("system/invoice/invoice.conf")); }
    // The [other] group also has a connection key. Only the one under [database] may be used.
    static QByteArray conf(const QString& connection) {
        return "# written by hand\n[other]\nconnection=nothing\n\n[database]\nconnection=" +
               connection.toUtf8() + "\n";
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ownerOnly is 0600-style read and write for the owner. everyone adds read for group and
    // others, like a typical system-wide file.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
};

TEST_F(Configuration, EachSourceWinsOverTheOnesAfterIt) {
    const QString connectionFile = out("connection.txt");
    // The order of the enumerators is the order of precedence, first wins. The comparisons below
    // rely on it.
    enum Source { Option, File, Stdin, Environment, User, System };
    struct Case {
        Source winner;
        QString origin;  // as --verbose tells it
    };
    const Case cases[] = {
        {Option, QStringLiteral("--connection")},
        {File, QStringLiteral("--connection-file ") + connectionFile},
        {Stdin, QStringLiteral("--connection-file - (standard input)")},
        {Environment, QStringLiteral("INVOICE_CONNECTION")},
        {User, userFile()},
        {System, systemFile()},
    };
    for (const Case& c : cases) {
        // The winning source gets the demo string. Every other source gets a path that does not
        // exist, labelled by name.
        const auto pick = [&](Source s, const char* name) {
            return s == c.winner ? demo : missing(name);
        };
        QStringList args{"--invoice",
                         "6070071",
                         "--pdf",
                         out("config.pdf"),
                         "--verbose",
                         "--words",
                         "TWO HUNDRED TWO AND CENTS EIGHTY ONLY"};
        // Only true for Option, the first enumerator. The Option case then also gets
        // "--connection-file -" below, with empty standard input, so the option beats standard
        // input.
        if (c.winner <= Option) {
            args << "--connection" << pick(Option, "option");
        }
        if (c.winner == File) {
            // Only the first line, without its CR, may be taken. The CRLF ending and the second
            // line must not leak into the string.
            write(connectionFile, demo.toUtf8() + "\r\nsecond line\n", ownerOnly);
            args << "--connection-file" << connectionFile;
        }
        // True for Option and Stdin. Standard input is fed the demo string only in the Stdin case.
        if (c.winner <= Stdin && c.winner != File) {
            args << "--connection-file"
                 << "-";
        }
        QProcessEnvironment e = env;
        // The environment variable is set in every case. For Option, File and Stdin it must lose
        // to the command line.
        e.insert(QStringLiteral("INVOICE_CONNECTION"), pick(Environment, "environment"));
        write(userFile(), conf(pick(User, "user")), ownerOnly);
        // The system file is readable by all. It holds no password, so it must cause no warning.
        write(systemFile(), conf(pick(System, "system")), everyone);
        if (c.winner == System) {
            e.remove(QStringLiteral("INVOICE_CONNECTION"));
            // The user file is removed for the System case because it would come before the system
            // file even with a string that fails.
            QFile::remove(userFile());
        } else if (c.winner == User) {
            // For User the variable is dropped, so the user file is the highest source left.
            e.remove(QStringLiteral("INVOICE_CONNECTION"));
        }
        const RunResult r = runInvoice(args, e, c.winner == Stdin ? demo.toUtf8() + "\n" : "");
        EXPECT_EQ(r.status, 0) << c.origin.toStdString() << "\n" << r.err.toStdString();
        // --verbose names the source the string came from. This is what proves which one won.
        EXPECT_TRUE(r.err.contains(QStringLiteral("connection string from ") + c.origin))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("warning"))) << r.err.toStdString();
    }
    // Nothing anywhere: the built-in string, whose password is never shown.
    QFile::remove(userFile());
    QFile::remove(systemFile());
    // No source at all: the built-in string is used. It cannot connect here, so the status is 1
    // and no PDF is written.
    const RunResult r = runInvoice({"--invoice", "1", "--pdf", out("never.pdf"), "--verbose"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("connection string from the built-in")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("KWOP58"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out("never.pdf")));
}

// The report's locale: --locale, else locale= in [report] of the configuration, else the
// environment's. It sets the decimal separator of the amounts and the short date format (the
// demo invoice 6070054 is of 5 July 2006 and totals 949.32).
TEST_F(Configuration, TheReportLocaleComesFromTheOptionThenTheConfiguration) {
    struct Case {
        const char* name;
        QString lang;
        QStringList args;
        QByteArray report;  // the [report] group of the user's configuration file
        QString amount;
        QString date;
    };
    // Worked: de_DE writes 949.32 as 949,32 and 5 July 2006 as 05.07.06. en_US writes 949.32 and
    // 7/5/06. LANG is the environment's locale, and the option and the file must override it.
    const Case cases[] = {
        {"--locale de_DE", "C.UTF-8", {"--locale", "de_DE"}, {}, "USD 949,32", "05.07.06"},
        {"--locale en_US under de_DE",
         "de_DE.UTF-8",
         {"--locale", "en_US"},
         {},
         "USD 949.32",
         "7/5/06"},
        {"--locale over the file",
         "C.UTF-8",
         {"--locale=en_US.UTF-8"},
         "[report]\nlocale=de_DE\n",
         "USD 949.32",
         "7/5/06"},
        {"the file's", "en_US.UTF-8", {}, "[report]\nlocale=de_DE\n", "USD 949,32", "05.07.06"},
        {"the environment's", "de_DE.UTF-8", {}, {}, "USD 949,32", "05.07.06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first, so only cases with a [report] group have a user file.
        QFile::remove(userFile());
        if (!c.report.isEmpty()) {
            write(userFile(), c.report, ownerOnly);
        }
        QProcessEnvironment e = env;
        // LC_ALL, LC_NUMERIC and LC_TIME would override LANG. They are removed so LANG decides the
        // environment's locale.
        e.remove(QStringLiteral("LC_ALL"));
        e.remove(QStringLiteral("LC_NUMERIC"));
        e.remove(QStringLiteral("LC_TIME"));
        e.insert(QStringLiteral("LANG"), c.lang);
        const QString pdf = out("locale.pdf");
        const RunResult r = runInvoice(
            QStringList{"--connection", demo, "--invoice", "6070054", "--pdf", pdf} + c.args, e);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString text = testing_support::toolOutput(QStringLiteral("pdftotext"),
                                                         {QStringLiteral("-raw"), pdf, "-"});
        EXPECT_TRUE(text.contains(c.amount)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.date)) << text.toStdString();
    }
    // A name that is no locale: a usage error on the command line, a warning in the file.
    for (const char* bad : {"klingon", "de_XX", "", "xx_DE"}) {
        // An unknown or empty name, or a known language paired with a country it has no locale
        // for, is a usage error. The status is 64 and no PDF is written.
        const RunResult r = runInvoice({"--connection", demo, "--invoice", "6070054", "--pdf",
                                        out("bad.pdf"), "--locale", bad},
                                       env);
        EXPECT_EQ(r.status, 64) << bad << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("--locale takes a locale name"))) << bad;
        EXPECT_FALSE(QFile::exists(out("bad.pdf")));
    }
    // The same bad name in the file is only a warning. The file is the user's and not part of this
    // command line.
    write(userFile(), "[report]\nlocale=klingon\n", ownerOnly);
    const RunResult r =
        runInvoice({"--connection", demo, "--invoice", "6070054", "--pdf", out("warned.pdf")}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The warning names the key, the value and the file, so the user can find the line.
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: locale=klingon in ") + userFile()))
        << r.err.toStdString();
}

// A connection that cannot be made: the driver's text first, as it stands, then where the
// string came from and where one is set; in a batch those lines come once.
TEST_F(Configuration, AFailedConnectionSaysWhereItsStringCameFromAndWhereToSetIt) {
    const QString connectionFile = out("connection.txt");
    // The connection file holds a path that does not exist, so the "connection file" case fails to
    // connect.
    write(connectionFile, missing("file").toUtf8() + "\n", ownerOnly);
    struct Case {
        const char* name;
        QStringList args;
        QString environment;
        QByteArray userConf;
        QString origin;
    };
    const Case cases[] = {
        {"built-in", {}, {}, {}, "the built-in one was used (the data source qd)."},
        {"option",
         {"--connection", missing("option")},
         {},
         {},
         "The connection string was given with --connection."},
        {"connection file",
         {"--connection-file", connectionFile},
         {},
         {},
         "The connection string was read from the file " + connectionFile +
             " (--connection-file)."},
        {"environment",
         {},
         missing("environment"),
         {},
         "The connection string was taken from the environment variable INVOICE_CONNECTION."},
        {"user's file",
         {},
         {},
         conf(missing("user")),
         "The connection string was read from the configuration file " + userFile() + "."},
    };
    // The hint lists every place a string can be set, with both configuration files by their full
    // paths.
    const QString where = QStringLiteral(
                              "Set the connection string with --connection STRING, in the "
                              "environment variable INVOICE_CONNECTION, or as connection= in the "
                              "group [database] of %1 or %2.")
                              .arg(userFile(), systemFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(userFile());
        if (!c.userConf.isEmpty()) {
            write(userFile(), c.userConf, ownerOnly);
        }
        QProcessEnvironment e = env;
        if (!c.environment.isEmpty()) {
            e.insert(QStringLiteral("INVOICE_CONNECTION"), c.environment);
        }
        // There are two invoice numbers, so the run is a batch. The hint lines must come only
        // after the first failure.
        const RunResult r = runInvoice(
            c.args + QStringList{"--invoice", "1", "--invoice", "2", "--pdf", out("never.pdf")}, e);
        EXPECT_EQ(r.status, 1);
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        // The first invoice's error (the driver's text), the two lines, the second invoice's
        // error, the summary.
        ASSERT_EQ(lines.size(), 5) << r.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("invoice: 1: "))) << r.err.toStdString();
        // The driver's text comes first, unchanged. The program's own words about the string come
        // only on the next lines.
        EXPECT_FALSE(lines[0].contains(QStringLiteral("connection string")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("invoice: ")) && lines[1].endsWith(c.origin))
            << r.err.toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("invoice: ") + where);
        // With the "invoice: N: " prefixes removed, the second invoice's error is the same as the
        // first's.
        EXPECT_EQ(lines[3].mid(QStringLiteral("invoice: 2: ").size()),
                  lines[0].mid(QStringLiteral("invoice: 1: ").size()));
        // A program that is not installed has no demo database beside it to point to.
        EXPECT_FALSE(r.err.contains(QStringLiteral("demo database"))) << r.err.toStdString();
    }
}

TEST_F(Configuration, AFileOthersCanReadWithAPasswordIsToldAbout) {
    // Written as administrators write it: unquoted, with semicolons and a comma.
    const QString withPassword = demo + QStringLiteral(";User ID=clerk;Password=Sekr3t,x");
    struct Case {
        QString value;
        QFile::Permissions permissions;
        bool warned;
    };
    // Read by group alone is enough for a warning, and so is a password inside quotes. So is one
    // given only as PWD inside Extended Properties. The owner-only file and the file with no
    // password get no warning.
    const Case cases[] = {
        {withPassword, everyone, true},
        {withPassword, ownerOnly | QFile::ReadGroup, true},
        {withPassword, ownerOnly, false},
        {QLatin1Char('"') + withPassword + QLatin1Char('"'), everyone, true},
        // The password of an ODBC connection string, with no Password key.
        {demo + QStringLiteral(";Extended Properties='UID=clerk;PWD=Sekr3t'"), everyone, true},
        {demo, everyone, false},
    };
    for (const Case& c : cases) {
        write(userFile(), conf(c.value), c.permissions);
        const RunResult r =
            runInvoice({"--invoice", "6070054", "--pdf", out("warned.pdf"), "--verbose"}, env);
        EXPECT_EQ(r.status, 0) << c.value.toStdString() << "\n" << r.err.toStdString();
        const QString warning =
            QStringLiteral(
                "invoice: warning: %1 holds a password and other users can read it; "
                "make it yours alone with: chmod 600 %1\n")
                .arg(userFile());
        // The warning is required exactly where the case says so, and must be absent otherwise.
        EXPECT_EQ(r.err.contains(warning), c.warned) << c.value.toStdString() << "\n"
                                                     << r.err.toStdString();
        // The warning must not quote the password it warns about.
        EXPECT_FALSE(r.err.contains(QStringLiteral("Sekr3t"))) << r.err.toStdString();
    }
    // The same for a connection file.
    write(out("conn.txt"), withPassword.toUtf8(), everyone);
    // The same warning for a --connection-file readable by others: it names the file and the chmod
    // that fixes it.
    const RunResult r = runInvoice(
        {"--connection-file", out("conn.txt"), "--invoice", "6070054", "--pdf", out("f.pdf")}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("chmod 600 ") + out("conn.txt")))
        << r.err.toStdString();
}

TEST_F(Configuration, AConnectionFileThatCannotBeUsedIsAnError) {
    // The first line is empty. Only the first line counts, so the string on the second line is
    // never used.
    write(out("empty.txt"), "\nProvider=SQLite\n", ownerOnly);
    // A FIFO or a folder is refused at once, without waiting for a writer; a line too long to be
    // a connection string is not cut to one.
    const QString fifo = out("fifo.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The "x" run alone is 64 × 1024 = 65,536 bytes, so with the prefix the line is over 64 KiB.
    // It is refused whole, not cut.
    const QByteArray longLine = "Provider=SQLite;Data Source=" + QByteArray(64 * 1024, 'x') + "\n";
    write(out("long.txt"), longLine, ownerOnly);
    struct Case {
        QString file;
        QByteArray input;
        QString err;
    };
    // A file that is missing, a first line that is empty, and standard input that is empty each
    // give their own message. Only the start of each message is compared.
    const Case cases[] = {
        {out("absent.txt"), {}, QStringLiteral("invoice: Cannot read the connection file ")},
        {out("empty.txt"), {}, QStringLiteral("invoice: The first line of the connection file")},
        {QStringLiteral("-"), "", QStringLiteral("invoice: Standard input holds no connection")},
        {fifo,
         {},
         QStringLiteral("invoice: The connection file %1 cannot be used: it is a FIFO, not a "
                        "file\n")
             .arg(fifo)},
        {dir.path(),
         {},
         QStringLiteral("invoice: The connection file %1 cannot be used: it is a folder\n")
             .arg(dir.path())},
        {out("long.txt"),
         {},
         QStringLiteral("invoice: The first line of the connection file %1 is longer than 64 "
                        "KiB\n")
             .arg(out("long.txt"))},
        {QStringLiteral("-"), longLine,
         QStringLiteral("invoice: The connection string on standard input is longer than 64 "
                        "KiB\n")},
    };
    for (const Case& c : cases) {
        const RunResult r = runInvoice(
            {"--connection-file", c.file, "--invoice", "6070054", "--pdf", out("no.pdf")}, env,
            c.input);
        EXPECT_EQ(r.status, 1) << c.file.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out("no.pdf")));
    }
    // --connection-file with no value, and with an empty value after "=", are both usage errors.
    EXPECT_EQ(runInvoice({"--connection-file"}).status, 64);
    EXPECT_EQ(runInvoice({"--connection-file="}).status, 64);
}

// A FIFO at the name of a configuration file would hold up every run, --connection or not:
// it is passed over at once, told once.
TEST_F(Configuration, AConfigurationFileThatIsNoRegularFileIsPassedOverAtOnce) {
    QDir().mkpath(QFileInfo(userFile()).absolutePath());
    // The FIFO takes the user configuration file's name. No writer ever opens it, so reading it
    // would wait for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(userFile()).constData(), 0600), 0);
    // The system file holds the demo string, so the run without --connection can still connect.
    write(systemFile(), conf(demo), ownerOnly);
    const QString warning = QStringLiteral(
                                "invoice: warning: the configuration file %1 cannot be read (it "
                                "is a FIFO, not a file); it is passed over\n")
                                .arg(userFile());
    for (const QStringList& connection : {QStringList{"--connection", demo}, QStringList{}}) {
        const RunResult r = runInvoice(connection + QStringList{"--invoice", "6070071", "--pdf",
                                                                out("conf.pdf"), "--words", "auto"},
                                       env);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // The exact match shows the warning comes once, and that nothing else is written with or
        // without --connection.
        EXPECT_EQ(r.err, warning);
    }
}

TEST_F(Binary, VerboseTellsTheDatabaseTheStatementsAndTheStagesButNoPassword) {
    // User ID and password are added to the string. The user may be shown, the password never.
    const QString withPassword = demo + QStringLiteral(";User ID=clerk;Password=Sekr3t");
    const RunResult r = runInvoice({"--connection", withPassword, "--invoice", "6070061", "--pdf",
                                    out("verbose.pdf"), "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Each stage is logged under a category such as invoice.sql or invoice.print, with counts and
    // timings. 6070061 reads 30 source lines into 28 invoice lines.
    for (const char* expected :
         {"connecting: provider \"SQLite\", driver QSQLITE, data source \"", "user \"clerk\"",
          "invoice.sql: ADOQuery2: ", "AND MAS_NO = '6070061'",
          "invoice 6070061: 30 source lines, 28 invoice lines, 91 statements in ",
          "invoice.print: 2 pages written in "}) {
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("Sekr3t")));
    // Qt's own switch gives the same; without either, nothing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_LOGGING_RULES turns the invoice categories on without --verbose, so the same lines
    // appear.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("invoice.*=true"));
    const QStringList quiet{"--connection", demo,
                            "--invoice",    "6070071",
                            "--pdf",        out("quiet.pdf"),
                            "--words",      "TWO HUNDRED TWO AND CENTS EIGHTY ONLY"};
    EXPECT_TRUE(runInvoice(quiet, env).err.contains(QStringLiteral("invoice.sql: ")));
    // With neither switch, a run with no findings writes nothing to standard error.
    EXPECT_TRUE(runInvoice(quiet).err.isEmpty());
}

// The display check refuses X11 without DISPLAY and Wayland without WAYLAND_DISPLAY (either one
// when no platform is named); any other platform is Qt's to start, and one that cannot start is
// told in Qt's words (the preview's test runs the offscreen platform without a display).
TEST_F(Binary, TheWindowWithoutADisplayIsOneLineAndStatusOne) {
    struct Case {
        const char* platform;
        const char* display;
        const char* wayland;
        QString err;
    };
    const QString refused = QStringLiteral("invoice: no display to open the main window on");
    const QString qtSays = QStringLiteral("invoice: cannot open a window: ");
    // DISPLAY ":98765" and socket "wayland-98765" are set but nothing serves them, so Qt itself
    // fails. Rows whose platform needs a variable that is not set are refused by the program's own
    // check first.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, refused},
        {nullptr, ":98765", nullptr, qtSays},
        {"xcb", nullptr, "wayland-98765", refused},
        {"xcb", ":98765", nullptr, qtSays},
        {"wayland", ":98765", nullptr, refused},
        {"wayland-egl", ":98765", nullptr, refused},
        {"wayland", nullptr, "wayland-98765", qtSays},
        {"wayland;xcb", nullptr, nullptr, refused},
        {"wayland;xcb", ":98765", nullptr, qtSays},
        {"no-such-platform", nullptr, nullptr, qtSays},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All four variables are cleared first, so the host's display never decides a case.
        for (const char* name :
             {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
            env.remove(QLatin1String(name));
        }
        // A null value means the variable stays unset for that case.
        const std::pair<const char*, const char*> set[] = {{"QT_QPA_PLATFORM", c.platform},
                                                           {"DISPLAY", c.display},
                                                           {"WAYLAND_DISPLAY", c.wayland}};
        for (const auto& [name, value] : set) {
            if (value != nullptr) {
                env.insert(QLatin1String(name), QLatin1String(value));
            }
        }
        const std::string which = std::string(c.platform ? c.platform : "(none)") + " " +
                                  (c.display ? c.display : "-") + " " +
                                  (c.wayland ? c.wayland : "-");
        // Only --connection with no invoice means the main window is to open.
        const RunResult r = runInvoice({"--connection", demo}, env);
        EXPECT_EQ(r.status, 1) << which << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << which << ": " << r.err.toStdString();
        // Exactly one newline: a single line, with nothing from Qt after it.
        EXPECT_EQ(r.err.count(u'\n'), 1) << which << ": " << r.err.toStdString();
    }
}

}  // namespace

namespace {

// The time limit of the configuration file, against a table that another session keeps locked:
// the command ends at the limit with the message, and ends well once the lock is gone.
TEST_F(Configuration, TheStatementTimeLimitComesFromTheConfigurationFile) {
    std::string why;
    // The check needs a PostgreSQL server from the test environment. Without one the test is
    // skipped with the reason.
    if (!testing_support::engineAvailable(testing_support::Engine::PostgreSQL, why)) {
        GTEST_SKIP() << why;
    }
    testing_support::FixtureDb db(testing_support::Engine::PostgreSQL,
                                  testing_support::invoiceSql({{"A", "X", "1", "1"}}));
    // conf ends with the [database] connection line, so the appended key lands in the [database]
    // group.
    write(userFile(), conf(db.connectionString()) + "statement_timeout=1\n", ownerOnly);
    const QStringList args = {QStringLiteral("--invoice"), QStringLiteral("6070054"),
                              QStringLiteral("--pdf"), out("limit.pdf")};
    // The database name is the text between "Initial Catalog=" and the next semicolon in the
    // fixture's string.
    const std::string database = db.connectionString()
                                     .section(QStringLiteral("Initial Catalog="), 1)
                                     .section(u';', 0, 0)
                                     .toStdString();
    // This is a libpq connection string for the administrative user, read from the test
    // environment. It is used only by the psql that holds the lock.
    const std::string owner = "host=" + testing_support::env("INVOICE_PG_HOST") +
                              " port=" + testing_support::env("INVOICE_PG_PORT") +
                              " dbname=" + database +
                              " user=" + testing_support::env("INVOICE_PG_ADMIN_USER") +
                              " password=" + testing_support::env("INVOICE_PG_ADMIN_PASSWORD");
    QProcess holder;  // psql keeps the lock while its standard input stays open
    holder.start(QStringLiteral("psql"), {QString::fromStdString(owner), QStringLiteral("-q")});
    ASSERT_TRUE(holder.waitForStarted());
    // ACCESS EXCLUSIVE blocks even reads of SP_MAS. The transaction stays open, holding the lock,
    // until psql's input closes.
    holder.write("BEGIN; LOCK TABLE SP_MAS IN ACCESS EXCLUSIVE MODE; SELECT 'locked';\n");
    // The output of the SELECT shows the lock was taken before the program runs.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    const RunResult locked = runInvoice(args, env);
    EXPECT_EQ(locked.status, 1);
    // With statement_timeout=1 the read ends after 1 second with the program's message, and no
    // PDF.
    EXPECT_EQ(locked.err, QStringLiteral("invoice: The database did not answer within 1 s.\n"));
    EXPECT_FALSE(QFileInfo::exists(out("limit.pdf")));
    // Closing psql's input ends the session, which releases the lock. The same command then
    // succeeds.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    const RunResult free = runInvoice(args, env);
    EXPECT_EQ(free.status, 0) << free.err.toStdString();
    // A value that is no number of seconds is told about; the limit stays 60 s.
    write(userFile(), conf(db.connectionString()) + "statement_timeout=soon\n", ownerOnly);
    const RunResult odd = runInvoice(args, env);
    EXPECT_EQ(odd.status, 0);
    // The warning quotes the line as written, so the user can find it.
    EXPECT_TRUE(odd.err.contains(QLatin1String("statement_timeout=soon"))) << odd.err.toStdString();
}

// SQLite has no time limit of its own: a view that would compute for minutes ends at the limit
// with the same message as the other engines.
TEST_F(Configuration, TheStatementTimeLimitEndsASlowSqliteQuery) {
    testing_support::FixtureDb db(testing_support::Engine::SQLite,
                                  testing_support::invoiceSql({{"A", "X", "1", "1"}}));
    // The view puts a recursive count to 100,000,000,000 into the filter of every row, so reading
    // SP_MAS runs far beyond a second.
    db.exec(
        "ALTER TABLE SP_MAS RENAME TO SP_MAS_ROWS;\n"
        "CREATE VIEW SP_MAS AS SELECT * FROM SP_MAS_ROWS WHERE (WITH RECURSIVE n(i) AS (SELECT 1 "
        "UNION ALL SELECT i + 1 FROM n WHERE i < 100000000000) SELECT count(*) FROM n) > 0;\n");
    // A limit of 1 second makes the program interrupt SQLite itself, since SQLite has no statement
    // time limit of its own.
    write(userFile(), conf(db.connectionString()) + "statement_timeout=1\n", ownerOnly);
    const RunResult r = runInvoice({QStringLiteral("--invoice"), QStringLiteral("6070054"),
                                    QStringLiteral("--pdf"), out("limit.pdf")},
                                   env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral("invoice: The database did not answer within 1 s.\n"));
    EXPECT_FALSE(QFileInfo::exists(out("limit.pdf")));
}

// On PostgreSQL the program's own read of the orders goes ahead of the look-ups: when it waits to
// the limit, the Print ends there with the program's message, not the server's, and the look-ups
// sent after it do not wait once more.
TEST_F(Configuration, OnPostgresAReadAheadAtTheLimitEndsThePrintWithTheProgramsMessage) {
    std::string why;
    if (!testing_support::engineAvailable(testing_support::Engine::PostgreSQL, why)) {
        GTEST_SKIP() << why;
    }
    // Each row of the view calls a function that sleeps 60 seconds. Any read of SP_MAS waits far
    // past the limit.
    testing_support::FixtureDb db(
        testing_support::Engine::PostgreSQL,
        testing_support::invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}}) +
            "ALTER TABLE SP_MAS RENAME TO SP_MAS_ROWS;\n"
            "CREATE FUNCTION slow_row() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "pg_sleep(60); RETURN true; END $$;\n"
            "CREATE VIEW SP_MAS AS SELECT * FROM SP_MAS_ROWS WHERE slow_row();\n");
    write(userFile(), conf(db.connectionString()) + "statement_timeout=1\n", ownerOnly);
    // --verbose logs each statement as it is sent, so the log shows which look-ups went out.
    const RunResult r =
        runInvoice({QStringLiteral("--invoice"), QStringLiteral("6070054"), QStringLiteral("--pdf"),
                    out("limit.pdf"), QStringLiteral("--verbose")},
                   env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.endsWith(QStringLiteral("invoice: The database did not answer within 1 s.\n")))
        << r.err.toStdString();
    // The server's cancel text, "canceling statement", must not appear. Only the program's own
    // message is told.
    EXPECT_FALSE(r.err.contains(QStringLiteral("canceling statement"))) << r.err.toStdString();
    // The invoice's lines were read; no look-up after the read that waited.
    EXPECT_TRUE(r.err.contains(QStringLiteral("ADOQuery2: "))) << r.err.toStdString();
    // The log may hold no ADOQuery1 entry in this form, so no look-up went out after the read that
    // timed out.
    EXPECT_FALSE(r.err.contains(QRegularExpression(QStringLiteral("ADOQuery1: \\d"))))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out("limit.pdf")));
}

}  // namespace

// ---- Databases that misbehave, through the program ----

TEST(Messages, ControlCharactersShowEscapedAndLongValuesShortened) {
    // The long run is 60 + 16,777,216 + 20 = 16,777,296 characters.
    const QString longRun = QString(60, u'1') + QString(16 * 1024 * 1024, u'9') + QString(20, u'2');
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QStringLiteral("invalid input: \"1\x1b[31mred\""),
         QStringLiteral("invalid input: \"1\\x1B[31mred\"")},
        {QStringLiteral("a\r\nb\tc\x7f\u009b\u202e!"),
         QStringLiteral("a\\x0D\nb\tc\\x7F\\x9B\\u202E!")},
        {QStringLiteral("numeric: \"") + longRun + QStringLiteral("\" (22P02)"),
         QStringLiteral("numeric: \"") + QString(59, u'1') +
             QStringLiteral("…[16777218 characters left out]…") + QString(19, u'2') +
             QStringLiteral("\" (22P02)")},
        {QString(100, u'x'), QString(100, u'x')},
        {QStringLiteral("台北 ") + QString(50, QChar(0x53F0)),
         QStringLiteral("台北 ") + QString(50, QChar(0x53F0))},
    };
    for (const auto& c : cases) {
        // Texts of 100 ASCII or 53 CJK characters come back unchanged. Only a run much longer than
        // these is shortened.
        EXPECT_EQ(shownMessage(c.message), c.shown) << c.shown.left(80).toStdString();
    }
    // Many short words: the whole message is cut.
    QString words;
    // 1000 × "word " is 5000 characters. The first 2000 are kept and 3000 left out, with the note
    // at the end.
    for (int i = 0; i < 1000; ++i) {
        words += QStringLiteral("word ");
    }
    const QString cut = shownMessage(words);
    EXPECT_TRUE(cut.startsWith(words.left(2000))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…[3000 characters left out]"))) << cut.toStdString();
}

TEST_F(Binary, ANumberTheDatabaseWouldRoundFindsNoInvoice) {
    // The number rounds to 6070054 as a number, but it is matched as typed. So no invoice is
    // found: status 2, and no PDF is written.
    const RunResult r = runInvoice({"--connection", demo, "--invoice", "6070053.9999999999999999",
                                    "--pdf", out("rounded.pdf")});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("無此資料!!\n"));
    EXPECT_FALSE(QFile::exists(out("rounded.pdf")));
}

// A WAL database in a folder the user may only read: root may write anywhere, so as root the
// program runs as nobody.
TEST_F(Binary, AWalDatabaseInAFolderThatCannotBeWrittenIsReadAndLeftAsItWas) {
    // A folder of its own, named after the process id, outside the test's temporary folder. Root,
    // dropped to nobody below, can then read it.
    const QString top = QDir::tempPath() + QStringLiteral("/invoice-ro-%1").arg(getpid());
    const QString folder = top + QStringLiteral("/db");
    const QString outFolder = top + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outFolder));
    // The destructor runs on every way out of the test, ASSERT failures included. It gives the
    // database folder back its owner's write permission, then removes the tree.
    struct Removed {
        QString top;
        ~Removed() {
            QFile::setPermissions(top + QStringLiteral("/db"), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
            QDir(top).removeRecursively();
        }
    } removed{top};
    const QString db = folder + QStringLiteral("/sales.sqlite");
    ASSERT_TRUE(QFile::copy(QStringLiteral(INVOICE_DEMO_DB), db));
    {
        QProcess wal;
        // sqlite3 switches the database to WAL and prints the new mode, "wal".
        wal.start(QStringLiteral("sqlite3"), {db, QStringLiteral("PRAGMA journal_mode=WAL;")});
        ASSERT_TRUE(wal.waitForFinished(30000));
        ASSERT_EQ(QString::fromUtf8(wal.readAllStandardOutput()), QStringLiteral("wal\n"));
    }
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The top, the database folder and the file are made read-only, so SQLite cannot create its
    // -wal or -shm files beside the database.
    ASSERT_TRUE(QFile::setPermissions(top, readOnly));
    ASSERT_TRUE(QFile::setPermissions(folder, readOnly));
    ASSERT_TRUE(QFile::setPermissions(
        db, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The output folder is writable by others, so the program can write the PDF even when it runs
    // as nobody.
    ASSERT_TRUE(QFile::setPermissions(
        outFolder, QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString pdf = outFolder + QStringLiteral("/wal.pdf");
    QStringList args{"--connection", QStringLiteral("Provider=SQLite;Data Source=") + db,
                     "--invoice",    "6070054",
                     "--pdf",        pdf,
                     "--words",      "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As root the runtime folder is root's, and nobody could not use it.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // root's
    p.setProcessEnvironment(env);
    if (geteuid() == 0) {
        // setpriv drops to nobody with no extra groups, so the permission bits apply as they would
        // to an ordinary user.
        p.setProgram(QStringLiteral("setpriv"));
        args = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                           QStringLiteral(INVOICE_BINARY)} +
               args;
    } else {
        p.setProgram(QStringLiteral(INVOICE_BINARY));
    }
    p.setArguments(args);
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    // The read must go through without SQLite's read-only error and without writing into the
    // database folder.
    EXPECT_FALSE(err.contains(QStringLiteral("readonly"))) << err.toStdString();
    EXPECT_TRUE(QFileInfo(pdf).size() > 1000);
    // The database is the folder's only file afterward. No -wal or -shm was created.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"sales.sqlite"});
}

// Through ODBC on a PostgreSQL database whose sessions read backslash escapes, with a password
// the driver would decode: the right price, and nothing but the invoice on standard error.
TEST_F(Binary, OdbcWithBackslashEscapesAndAPercentPasswordPrintsTheRightPriceQuietly) {
    std::string why;
    if (!testing_support::engineAvailable(testing_support::Engine::ODBC, why)) {
        GTEST_SKIP() << why;
    }
    // The price table gets a 'decoy' row at 48.15. The rest of the fixture is appended after the
    // schema part. The reference and the price key are then made of quote, OR and comment
    // characters, so a statement that pasted them in as text would match the decoy.
    std::string sql =
        testing_support::schemaSql() +
        "INSERT INTO QD_SO_PRICE VALUES ('decoy', 48.15, 'A1', 'A2', 'A3', 'USD');\n" +
        testing_support::invoiceSql({{"A", "X", "855.72", "1"}})
            .substr(testing_support::schemaSql().size()) +
        "UPDATE SP_MAS SET OUR_REF = '\\'' OR 1=1 --' WHERE PK_NO = 1000;\n"
        "UPDATE QD_SO_PRICE SET MAS_NO = '\\'' OR 1=1 --' WHERE MAS_NO = 'O1000';\n";
    testing_support::FixtureDb db(testing_support::Engine::ODBC, sql);
    // Sessions opened later treat backslashes in plain string literals as escapes. This changes
    // how a quote in a literal must be written.
    db.exec(
        "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET standard_conforming_strings = off', "
        "current_database()); END $$;");
    const QString pdf = out("odbc.pdf");
    // The password has percent signs and a plus. The driver must receive it literally, not
    // URL-decoded.
    const RunResult r = runInvoice({"--connection", db.connectionStringWithPassword("a%25b+c%"),
                                    "--invoice", "6070054", "--pdf", pdf, "--words", "auto"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page.contains(QStringLiteral("USD 855.72"))) << page.toStdString();
    // The real price is printed, 855.72, and the decoy 48.15 nowhere, so the order was matched by
    // its exact key.
    EXPECT_FALSE(page.contains(QStringLiteral("48.15"))) << page.toStdString();
}

// A server's message that echoes a typed number: escapes shown, not sent to the terminal, and
// a long number shortened.
TEST_F(Binary, AServersMessageEchoingTheNumberIsEscapedAndShort) {
    std::string why;
    if (!testing_support::engineAvailable(testing_support::Engine::PostgreSQL, why)) {
        GTEST_SKIP() << why;
    }
    testing_support::FixtureDb db(testing_support::Engine::PostgreSQL,
                                  testing_support::invoiceSql({{"A", "X", "1", "1"}}));
    // The number holds escape sequences, a BEL character, 100,000 sevens and a letter. The
    // server's error echoes it back.
    const QString number =
        QStringLiteral("1\x1b[2J\x1b]0;owned\x07") + QString(100000, u'7') + u'x';
    const RunResult r = runInvoice(
        {"--connection", db.connectionString(), "--invoice", number, "--pdf", out("never.pdf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: "))) << r.err.toStdString();
    // The escape characters show as \x1B and \x07 text, so nothing from the number reaches the
    // terminal as a control sequence.
    EXPECT_TRUE(r.err.contains(QStringLiteral("1\\x1B[2J\\x1B]0;owned\\x07")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("characters left out]"))) << r.err.toStdString();
    // Every character on standard error is printable or a newline.
    for (const QChar c : r.err) {
        EXPECT_TRUE(c >= u' ' || c == u'\n') << "control character " << int(c.unicode());
    }
    // 100,000 sevens come out shortened. The whole message stays under 3000 characters.
    EXPECT_LT(r.err.size(), 3000);
}

// On PostgreSQL the look-ups go ahead of their turn after one read of the lines' orders. On a
// database that matches a key in more than one spelling (a collation that ignores the width of
// digits), what was read ahead is not what the reference look-up finds: the invoice runs once
// more, nothing sent ahead on a guess, and comes out the same.
TEST_F(Binary, OnPostgresTheOrdersAreReadAheadAndAReadThatMissesIsRunAgain) {
    std::string why;
    if (!testing_support::engineAvailable(testing_support::Engine::PostgreSQL, why)) {
        GTEST_SKIP() << why;
    }
    testing_support::FixtureDb db(
        testing_support::Engine::PostgreSQL,
        testing_support::invoiceSql(
            {{"A", "X", "1.25", "1"}, {"B", "Y", "2", "2"}, {"C", "Z", "3", "1"}}));
    // Worked: 1.25 × 1 + 2 × 2 + 3 × 1 = 8.25, and 1 + 2 + 1 = 4 pieces.
    const auto total = [&](const QString& pdf) {
        const QString page =
            testing_support::toolOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        return page.contains(QStringLiteral("USD 8.25")) && page.contains(QStringLiteral("4 PCS"));
    };
    const QString ahead = out("ahead.pdf");
    const RunResult r = runInvoice({"--connection", db.connectionString(), "--invoice", "6070054",
                                    "--pdf", ahead, "--words", "auto", "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The verbose log shows the program's own read ahead and its IN list of the three keys, sent
    // as one statement.
    EXPECT_TRUE(r.err.contains(QStringLiteral("lookahead (the program's own read): ")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("SELECT PK_NO, OUR_REF FROM SP_MAS WHERE PK_NO IN ('1000','1001','1002')")));
    // Three lines in 10 statements in all: the read ahead covered the look-ups for each line.
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 source lines, 3 invoice lines, 10 statements")))
        << r.err.toStdString();
    EXPECT_TRUE(total(ahead));

    // The non-deterministic collation ignores the width of digits, so the new key in full-width
    // digits equals '1001'. The look-ahead then reads back a row other than the one the reference
    // look-up finds.
    db.exec(
        "CREATE COLLATION width_blind (provider = icu, locale = 'und-u-ks-level2', "
        "deterministic = false);"
        "ALTER TABLE SP_MAS ALTER COLUMN PK_NO TYPE VARCHAR(20) COLLATE width_blind;"
        "INSERT INTO SP_MAS VALUES ('１００１', 'CORD', 8, 1001, NULL, 'Y', 'O1001');");
    const QString again = out("again.pdf");
    const RunResult missed =
        runInvoice({"--connection", db.connectionString(), "--invoice", "6070054", "--pdf", again,
                    "--words", "auto", "--verbose"});
    EXPECT_EQ(missed.status, 0) << missed.err.toStdString();
    // The mismatch is told, and the Print runs once more without reading ahead.
    EXPECT_TRUE(missed.err.contains(
        QStringLiteral("the look-ups sent ahead were not the ones run; the Print runs once more")))
        << missed.err.toStdString();
    EXPECT_TRUE(total(again));
    // The second run's text must equal the first's, so the extra row did not reach the page.
    EXPECT_EQ(
        testing_support::toolOutput(QStringLiteral("pdftotext"), {again, QStringLiteral("-")}),
        testing_support::toolOutput(QStringLiteral("pdftotext"), {ahead, QStringLiteral("-")}));
}
