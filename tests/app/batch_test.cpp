// Several invoices in one run: the real program's files, exit statuses, summary and progress;
// PDF/A read back with poppler; printing through the throwaway print server; a PostgreSQL
// connection dropped in the middle of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli.h"
#include "error.h"
#include "fixturedb.h"
#include "headless.h"
#include "invoicesource.h"
#include "printserver.h"
#include "runinvoice.h"

using namespace invoice;
using testing_support::runInvoice;
using testing_support::RunResult;
using testing_support::toolOutput;

namespace {

int pageCount(const QString& pdf) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(toolOutput(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfTitle(const QString& pdf) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Title:\\s+([^\\n]*)"))
                                          .match(toolOutput(QStringLiteral("pdfinfo"), {pdf}));
    return m.captured(1);
}

QString pageText(const QString& pdf, int page) {
    return toolOutput(QStringLiteral("pdftotext"),
                      {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

// The invoice numbers a page shows in its header ("Invoice No: H_CI6070054").
QStringList numbersOnPage(const QString& pdf, int page) {
    QStringList numbers;
    auto it = QRegularExpression(QStringLiteral("H_CI(\\d+)")).globalMatch(pageText(pdf, page));
    while (it.hasNext()) {
        numbers << it.next().captured(1);
    }
    return numbers;
}

// The summary line that ends a batch, its time taken out.
std::string summaryOf(const QString& err) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("invoice: (\\d+ invoices: [^\\n]*), in \\d+\\.\\d s\\n$"))
            .match(err);
    return (m.hasMatch() ? m.captured(1) : QStringLiteral("(no summary) ") + err).toStdString();
}

class Batch : public ::testing::Test {
  protected:
    QString demo = QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);
    QTemporaryDir dir;
    QString out(const QString& name) { return dir.filePath(name); }
    QString list(const QString& name, const QByteArray& text) {
        QFile file(out(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    // A run on the demo database, with the amount in words made from each total unless words
    // are given, so that the check finds nothing.
    RunResult run(const QStringList& args, const QByteArray& input = {}) {
        QStringList all{"--connection", demo};
        if (!args.contains(QStringLiteral("--words"))) {
            all << "--words"
                << "auto";
        }
        return runInvoice(all + args, QProcessEnvironment::systemEnvironment(), input);
    }
};

TEST_F(Batch, OnePdfHoldsEveryInvoiceWrittenEachFromANewPageWithItsOwnSummary) {
    const QString pdf = out("all.pdf");
    const RunResult r = run({"--invoice", "6070054", "--invoice", "1234567", "--invoice", "6070061",
                             "--invoice", "6070054", "--pdf", pdf});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.startsWith(QStringLiteral("invoice: 6070054: listed more than once; "
                                        "taken once\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("\ninvoice: 1234567: 無此資料!!\n")))
        << r.err.toStdString();
    EXPECT_EQ(summaryOf(r.err), "3 invoices: 2 written, 1 without lines, 0 failed");
    EXPECT_EQ(pdfTitle(pdf), QStringLiteral("Invoices 6070054 – 6070061"));
    // The title names the invoices in the file, not those of the list without lines.
    const QString partly = out("partly.pdf");
    EXPECT_EQ(run({"--invoice", "6070054", "--invoice", "6070061", "--invoice", "1234567", "--pdf",
                   partly})
                  .status,
              2);
    EXPECT_EQ(pdfTitle(partly), QStringLiteral("Invoices 6070054 – 6070061"));
    // 6070054 on one page, 6070061 on two; each ends with its own totals.
    ASSERT_EQ(pageCount(pdf), 3);
    EXPECT_EQ(numbersOnPage(pdf, 1), QStringList{"6070054"});
    EXPECT_EQ(numbersOnPage(pdf, 2), QStringList{"6070061"});
    EXPECT_EQ(numbersOnPage(pdf, 3), QStringList{"6070061"});
    EXPECT_TRUE(pageText(pdf, 1).contains(QStringLiteral("USD 949.32")));
    EXPECT_FALSE(pageText(pdf, 2).contains(QStringLiteral("USD ")));
    EXPECT_TRUE(pageText(pdf, 3).contains(QStringLiteral("USD 14898.25")));
}

TEST_F(Batch, OneFilePerInvoiceFromAListFileOrStandardInput) {
    // As editors and scripts write lists: a byte order mark, a comment, blanks, CR LF; then a
    // number too long for a file name, and a line too long for any number (each refused alone).
    const QByteArray text =
        "\xEF\xBB\xBF"
        "6070054\n# tonight's invoices\n\n  6070061 \r\n../6070071\n1234567\n" +
        QByteArray(101, '1') + "\n" + QByteArray(5000, '9') + "\n";
    const QString listFile = list(QStringLiteral("list.txt"), text);
    for (const QString& from : {listFile, QStringLiteral("-")}) {
        SCOPED_TRACE(from.toStdString());
        const QString folder = out(QStringLiteral("pdfs-%1").arg(from == u'-' ? 1 : 2));
        ASSERT_TRUE(QDir().mkpath(folder));
        const RunResult r = run({"--invoices", from, "--pdf-dir", folder}, text);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral(
            "invoice: ../6070071: The invoice number ../6070071 cannot be part of a file name")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("invoice: 1234567: 無此資料!!\n")));
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("11: The invoice number is 101 characters long, too long to be part "
                           "of a file name (at most 100)\n")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("invoice: %1, line 8: the line is 5000 bytes long; an invoice number "
                           "has at most 4096.\n")
                .arg(from == u'-' ? QStringLiteral("standard input") : from)))
            << r.err.toStdString();
        EXPECT_EQ(summaryOf(r.err), "6 invoices: 2 written, 1 without lines, 3 failed");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files),
                  (QStringList{"invoice-6070054.pdf", "invoice-6070061.pdf"}));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("invoice-6070071.pdf"))));
        const QString second = QDir(folder).filePath(QStringLiteral("invoice-6070061.pdf"));
        EXPECT_EQ(pageCount(second), 2);
        EXPECT_EQ(pdfTitle(second), QStringLiteral("Invoice 6070061"));
        EXPECT_EQ(numbersOnPage(second, 2), QStringList{"6070061"});
    }
    // One invoice to a folder is no batch: no summary.
    const RunResult one = run({"--invoice", "6070071", "--pdf-dir", out(QStringLiteral("pdfs-1"))});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, QString());
    EXPECT_EQ(pageCount(out(QStringLiteral("pdfs-1/invoice-6070071.pdf"))), 1);
}

// The names --pdf-dir makes are plain entries of the folder: whatever was planted there (a link
// to a file elsewhere or to /dev/null, a FIFO nobody reads) is refused for that invoice alone,
// left as it was, and the batch goes on; a regular file there is replaced.
TEST_F(Batch, PdfDirWritesOnlyPlainEntriesOfItsFolder) {
    const QString folder = out(QStringLiteral("pdfs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto entry = [&](const char* number) {
        return QDir(folder).filePath(QStringLiteral("invoice-%1.pdf").arg(QLatin1String(number)));
    };
    const QString victim = list(QStringLiteral("somefile"), "precious\n");
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {  // a replaced file would be the writer's, root's
        ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), 65534, 65534), 0);
    }
    ASSERT_TRUE(QFile::link(victim, entry("6070054")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry("6070061")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), entry("6070071")));
    QFile earlier(entry("6070072"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier file");
    earlier.close();

    const RunResult r = run({"--invoice", "6070054", "--invoice", "6070061", "--invoice", "6070071",
                             "--invoice", "6070072", "--pdf-dir", folder});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const QString refused[] = {
        QStringLiteral("invoice: 6070054: Cannot write file %1. It is a symbolic link; only a "
                       "regular file there is replaced.\n")
            .arg(entry("6070054")),
        QStringLiteral("invoice: 6070061: Cannot write file %1. It is a FIFO; only a regular "
                       "file there is replaced.\n")
            .arg(entry("6070061")),
        QStringLiteral("invoice: 6070071: Cannot write file %1. It is a symbolic link; only a "
                       "regular file there is replaced.\n")
            .arg(entry("6070071")),
    };
    for (const QString& line : refused) {
        EXPECT_TRUE(r.err.contains(line)) << r.err.toStdString();
    }
    EXPECT_EQ(summaryOf(r.err), "4 invoices: 1 written, 0 without lines, 3 failed");

    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("precious\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    ASSERT_EQ(::lstat(QFile::encodeName(entry("6070054")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(entry("6070061")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(entry("6070071")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(pdfTitle(entry("6070072")), QStringLiteral("Invoice 6070072"));
    // Nothing else was left in the folder.
    EXPECT_EQ(QDir(folder)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)
                  .size(),
              4);
}

TEST_F(Batch, ExitStatusTellsTheWorstOutcomeAndNothingWrittenLeavesNoFile) {
    const QString pdf = out(QStringLiteral("out.pdf"));
    // A NUL cannot be sent to the database: an error of that invoice alone.
    const QString withNul = list(QStringLiteral("nul.txt"), QByteArray("6070054\n60\0"
                                                                       "70061\n",
                                                                       16));
    const QString empty = list(QStringLiteral("empty.txt"), "# nothing tonight\n\n");
    struct Case {
        QStringList args;
        int status;
        int pages;        // of the PDF; 0: no file
        QString summary;  // empty: no summary line
        QString err;      // a line standard error holds
    };
    const Case cases[] = {
        {{"--invoice", "6070054", "--invoice", "6070061"},
         0,
         3,
         "2 invoices: 2 written, 0 without lines, 0 failed",
         {}},
        {{"--invoice", "1", "--invoice", "2"},
         2,
         0,
         "2 invoices: 0 written, 2 without lines, 0 failed",
         "invoice: 2: 無此資料!!\n"},
        {{"--invoices", withNul},
         1,
         1,
         "2 invoices: 1 written, 0 without lines, 1 failed",
         "invoice: 60\u000070061: The invoice number holds"},
        // --strict stops invoices whose pages lose something (here the words, left out): such
        // an invoice counts as failed, and the status is 3 unless an error came too.
        {{"--invoice", "6070054", "--invoice", "1234567", "--strict", "--words", ""},
         3,
         0,
         "2 invoices: 0 written, 1 without lines, 1 failed (1 by --strict)",
         "invoice: 6070054: nothing written: the pre-print check found 2 things"},
        {{"--invoices", withNul, "--strict", "--words", ""},
         1,
         0,
         "2 invoices: 0 written, 0 without lines, 2 failed (1 by --strict)",
         {}},
        {{"--invoices", empty}, 0, 0, "0 invoices: 0 written, 0 without lines, 0 failed", {}},
        {{"--invoices", out("absent.txt")},
         1,
         0,
         {},
         "invoice: Cannot read the invoice list " + out("absent.txt")},
        // An endless input ends the run, in bounded memory.
        {{"--invoices", "/dev/zero"},
         1,
         0,
         {},
         "invoice: The invoice list /dev/zero is larger than 256 MiB; split it into several "
         "runs.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(pdf);
        const RunResult r = run(c.args + QStringList{"--pdf", pdf});
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        if (c.summary.isEmpty()) {
            EXPECT_FALSE(r.err.contains(QStringLiteral(" invoices: "))) << r.err.toStdString();
        } else {
            EXPECT_EQ(summaryOf(r.err), c.summary.toStdString());
        }
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        EXPECT_EQ(QFile::exists(pdf), c.pages > 0);
        if (c.pages > 0) {
            EXPECT_EQ(pageCount(pdf), c.pages);
        }
    }
    // A folder that is not there, or a file in its place, is an error of the run, before any
    // invoice.
    const QString file = list(QStringLiteral("a-file"), "6070054\n");
    for (const auto& [folder, err] :
         {std::pair{out(QStringLiteral("no/such")),
                    QStringLiteral("invoice: The folder %1 does not exist.\n")},
          std::pair{file, QStringLiteral("invoice: %1 is not a folder.\n")}}) {
        const RunResult r =
            run({"--invoice", "6070054", "--invoice", "6070061", "--pdf-dir", folder});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith(err.arg(folder))) << r.err.toStdString();
    }
    // Printing: each invoice a job of its own, so each fails alone when there is no printer.
    const RunResult print = run({"--invoice", "6070054", "--invoice", "1234567", "--invoice",
                                 "6070061", "--print", "--printer", "no-such-printer-here"});
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(summaryOf(print.err), "3 invoices: 0 printed, 1 without lines, 2 failed");
    for (const char* number : {"6070054", "6070061"}) {
        EXPECT_TRUE(print.err.contains(QRegularExpression(
            QStringLiteral("invoice: %1: (No printer is installed\\.|There is no "
                           "printer named \"no-such-printer-here\")\n")
                .arg(QLatin1String(number)))))
            << print.err.toStdString();
    }
    // The one PDF of them all cannot be written: every invoice that had lines failed with it.
    const RunResult full = run({"--invoice", "6070054", "--invoice", "1234567", "--invoice",
                                "6070061", "--pdf", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(summaryOf(full.err), "3 invoices: 0 written, 1 without lines, 2 failed");
    EXPECT_TRUE(full.err.contains(
        QStringLiteral("invoice: Cannot write file /dev/full. No space left on device.\n")))
        << full.err.toStdString();
}

TEST_F(Batch, ProgressShowsOnATerminalOrWithVerboseOnly) {
    const QStringList args{"--invoice", "6070071", "--invoice",
                           "6070061",   "--pdf",   out(QStringLiteral("p.pdf"))};
    // 6070061's remark is longer than the invoice keeps.
    const QString remark = QStringLiteral(
        "invoice: 6070061: warning: page 2, remark: 21 of 221 characters cut; the invoice keeps "
        "200 bytes");
    // Not a terminal: that warning and the summary alone.
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.startsWith(remark + u'\n')) << r.err.toStdString();
    EXPECT_EQ(r.err.count(u'\n'), 2) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("invoice 1 of 2"))) << r.err.toStdString();
    // --verbose: a line each, among the other lines.
    r = run(args + QStringList{"--verbose"});
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("invoice.print: invoice 1 of 2: 6070071, 0:00 elapsed\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral(
        "invoice.print: invoice 2 of 2: 6070061, \\d+:\\d\\d elapsed, \\d+:\\d\\d left\\n"))))
        << r.err.toStdString();
    // A terminal (script(1) gives the program one): one line drawn over, gone before the
    // summary.
    QString command = QStringLiteral(INVOICE_BINARY);
    for (const QString& a : QStringList{"--connection", demo, "--words", "auto"} + args) {
        command +=
            QStringLiteral(" '") + QString(a).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }
    const QString shown =
        toolOutput(QStringLiteral("script"), {"-qefc", command, QStringLiteral("/dev/null")});
    EXPECT_TRUE(shown.contains(QStringLiteral("\rinvoice 1 of 2: 6070071, 0:00 elapsed\x1b[K")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        QRegularExpression(QStringLiteral("\\rinvoice 2 of 2: 6070061, \\d+:\\d\\d elapsed, "
                                          "\\d+:\\d\\d left\\x1b\\[K\\r\\x1b\\[K") +
                           QRegularExpression::escape(remark) +
                           QStringLiteral("\\r?\\ninvoice: 2 invoices: 2 written"))))
        << shown.toStdString();
}

// Invoice numbers from a list and values of the database reach the terminal escaped, as the
// error lines show them: a title set or a screen cleared by them would hide the run.
TEST_F(Batch, NumbersAndDatabaseValuesCannotWorkTheTerminal) {
    const QString titleNumber = QStringLiteral("\x1b]0;pwned\x07");
    testing_support::FixtureDb db(testing_support::Engine::SQLite,
                                  testing_support::invoiceSql({{"A", "X", "1.25", "1"}}));
    db.exec("UPDATE SP_MAS SET OUR_REF = 'O1000' || char(27) || '[2J' WHERE PK_NO = 1000;");
    const QStringList args{
        "--connection", db.connectionString(), "--words", "auto",  "--invoice",
        titleNumber,    "--invoice",           "6070054", "--pdf", out(QStringLiteral("t.pdf"))};
    // The progress line on a terminal.
    QString command = QStringLiteral(INVOICE_BINARY);
    for (const QString& a : args) {
        command +=
            QStringLiteral(" '") + QString(a).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }
    const QString shown =
        toolOutput(QStringLiteral("script"), {"-qefc", command, QStringLiteral("/dev/null")});
    EXPECT_TRUE(shown.contains(QStringLiteral("\rinvoice 1 of 2: \\x1B]0;pwned\\x07, 0:00")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("\x1b]"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("invoice: 2 invoices: 1 written")))
        << shown.toStdString();
    // Every --verbose line: the number, the statements with their values and line ends.
    const RunResult r = runInvoice(args + QStringList{"--verbose"});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("invoice.print: invoice 1 of 2: \\x1B]0;pwned\\x07")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("AND MAS_NO = '\\x1B]0;pwned\\x07'")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("SELECT * FROM  QD_SO_PRICE \\r\nWHERE MAS_NO = 'O1000\\x1B[2J'\n")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u'\x1b')) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u'\r')) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u'\x07')) << r.err.toStdString();
}

TEST_F(Batch, PdfAForTheArchiveReadsBackWithItsMetadataFontsAndColourProfile) {
    ASSERT_TRUE(QDir().mkpath(out(QStringLiteral("a"))));
    struct Case {
        QStringList args;
        QString file;
        QString title;
    };
    const Case cases[] = {
        {{"--invoice", "6070054", "--pdf", out("one.pdf")}, out("one.pdf"), "Invoice 6070054"},
        {{"--invoice", "6070054", "--invoice", "6070061", "--pdf", out("two.pdf")},
         out("two.pdf"),
         "Invoices 6070054 – 6070061"},
        {{"--invoice", "6070054", "--invoice", "6070061", "--pdf-dir", out("a")},
         out("a/invoice-6070061.pdf"),
         "Invoice 6070061"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const RunResult r = run(c.args + QStringList{"--pdf-a"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString meta = toolOutput(QStringLiteral("pdfinfo"), {"-meta", c.file});
        EXPECT_TRUE(meta.contains(QStringLiteral("pdfaid:part=\"1\""))) << meta.toStdString();
        EXPECT_TRUE(meta.contains(QStringLiteral("pdfaid:conformance=\"B\"")));
        EXPECT_TRUE(meta.contains(
            QStringLiteral("<rdf:li xml:lang=\"x-default\">%1</rdf:li>").arg(c.title)))
            << meta.toStdString();
        EXPECT_EQ(pdfTitle(c.file), c.title);
        // Every font embedded.
        const QStringList fonts = toolOutput(QStringLiteral("pdffonts"), {c.file})
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .mid(2);
        EXPECT_EQ(fonts.size(), 3);
        for (const QString& font : fonts) {
            EXPECT_TRUE(font.contains(
                QRegularExpression(QStringLiteral(" yes +(yes|no) +(yes|no) +\\d+ +\\d+$"))))
                << font.toStdString();
        }
        // The output intent with its sRGB profile.
        QFile file(c.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.contains("/OutputIntents"));
        EXPECT_TRUE(QString::fromLatin1(bytes).contains(
            QRegularExpression(QStringLiteral(R"(/S\s*/GTS_PDFA1)"))));
        EXPECT_TRUE(bytes.contains("/DestOutputProfile"));
        EXPECT_TRUE(pageText(c.file, 1).contains(QStringLiteral("H_CI60700")));
    }
    // Without --pdf-a none of it.
    const RunResult r = run({"--invoice", "6070054", "--pdf", out("plain.pdf")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(toolOutput(QStringLiteral("pdfinfo"), {"-meta", out("plain.pdf")}), QString());
}

// Printing a batch through the throwaway print server: one job an invoice, in the order given,
// named after its invoice and holding only that invoice's pages, each copy of them; nothing for
// an invoice without lines; a page range one invoice does not have fails that invoice alone.
TEST_F(Batch, PrintsEachInvoiceAsAJobOfItsOwnWithItsCopiesAndPages) {
    REQUIRE_PRINT_SERVER();
    using testing_support::printedFiles;
    const QString queue = QStringLiteral("invoice-letter");
    const QStringList invoices{"6070054", "1234567", "6070061", "6070071"};
    struct Printed {
        QString number;
        int invoicePages;
        QList<int> sheets;  // the invoice's page each sheet of the job shows, in order
        QString total;      // on the invoice's last page only
    };
    struct Case {
        QStringList args;
        int status;
        QString summary;
        QStringList errors;  // lines standard error holds
        std::vector<Printed> jobs;
    };
    const Case cases[] = {
        {{"--copies", "2"},
         2,
         "4 invoices: 3 printed, 1 without lines, 0 failed",
         {"invoice: 1234567: 無此資料!!\n"},
         {{"6070054", 1, {1, 1}, "USD 949.32"},
          {"6070061", 2, {1, 2, 1, 2}, "USD 14898.25"},
          {"6070071", 1, {1, 1}, "USD 202.8\n"}}},
        {{"--copies", "2", "--pages", "2"},
         1,
         "4 invoices: 1 printed, 1 without lines, 2 failed",
         {"invoice: 6070054: The invoice has 1 page; --pages 2 asks for page 2.\n",
          "invoice: 6070071: The invoice has 1 page; --pages 2 asks for page 2.\n"},
         {{"6070061", 2, {2, 2}, "USD 14898.25"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const qsizetype before = printedFiles(queue).size();
        const qsizetype jobsBefore = testing_support::queueJobs(queue).size();
        QStringList args;
        for (const QString& number : invoices) {
            args << "--invoice" << number;
        }
        const RunResult r = run(args + QStringList{"--print", "--printer", queue} + c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_EQ(summaryOf(r.err), c.summary.toStdString());
        for (const QString& line : c.errors) {
            EXPECT_TRUE(r.err.contains(line)) << r.err.toStdString();
        }
        const auto expected = static_cast<qsizetype>(c.jobs.size());
        // The server files the jobs after the program has ended; every job it took is listed.
        const QString last = testing_support::waitForPrinted(queue, before + expected - 1);
        ASSERT_FALSE(last.isEmpty()) << "fewer jobs printed than " << expected;
        EXPECT_EQ(testing_support::queueJobs(queue).size(), jobsBefore + expected);
        const QStringList files = printedFiles(queue).mid(before);
        ASSERT_EQ(files.size(), expected);
        for (std::size_t i = 0; i < c.jobs.size(); ++i) {
            const Printed& job = c.jobs[i];
            const QString& pdf = files[static_cast<qsizetype>(i)];
            SCOPED_TRACE(job.number.toStdString());
            EXPECT_EQ(testing_support::printedJobName(pdf), "Invoice " + job.number);
            ASSERT_EQ(pageCount(pdf), job.sheets.size());
            for (int sheet = 1; sheet <= job.sheets.size(); ++sheet) {
                // Its own number on every sheet and no other invoice's; the total on its last
                // page.
                const QString text = pageText(pdf, sheet);
                EXPECT_EQ(numbersOnPage(pdf, sheet), QStringList{job.number}) << "sheet " << sheet;
                EXPECT_EQ(text.contains(job.total), job.sheets[sheet - 1] == job.invoicePages)
                    << "sheet " << sheet << "\n"
                    << text.toStdString();
            }
        }
    }
}

// On PostgreSQL, through the run itself on a connection of the test's own: the reader's
// session is ended by the server (pg_terminate_backend from another session) at chosen
// statements.
class BatchOnPostgres : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(testing_support::Engine::PostgreSQL, why)) {
            GTEST_SKIP() << why;
        }
        // Invoices 1, 2 and 3 of three lines each, on the same orders.
        db = std::make_unique<testing_support::FixtureDb>(
            testing_support::Engine::PostgreSQL,
            testing_support::invoiceSql(
                {{"A", "X", "1", "1"}, {"B", "Y", "2", "2"}, {"C", "Z", "3", "3"}}, "1"));
        for (const char* number : {"2", "3"}) {
            db->exec(std::string("INSERT INTO SP_MAS_ITEM SELECT MAS_CODE, LOC_NO, ") + number +
                     ", MAS_DATE, DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3, STK_C, SP_STK_C, "
                     "UOM_QTY, TRADE, ORI_SRC_PK_NO FROM SP_MAS_ITEM WHERE MAS_NO = 1;");
        }
        commandLine.invoiceNumbers = {"1", "2", "3"};
        commandLine.words = QStringLiteral("SAY TOTAL");
        commandLine.pdfFile = dir.filePath(QStringLiteral("night.pdf"));
    }
    // Runs the batch; whenever the statement about to go out is the nth of an invoice,
    // act(invoice) runs first.
    int run(InvoiceSource& source, std::function<void(const QString& invoice, int n)> act,
            QString& err) {
        QString invoice;
        int n = 0;
        source.ADOConnection2.setStatementObserver([&](const QString& statement) {
            ++sent;
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("FROM SP_MAS_ITEM.*AND MAS_NO = '(\\d+)'"),
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(statement);
            if (m.hasMatch()) {
                n = m.captured(1) == invoice ? n + 1 : 1;  // sent again: counted on
                invoice = m.captured(1);
            } else {
                ++n;
            }
            act(invoice, n);
        });
        testing::internal::CaptureStderr();
        const int status = printInvoices(commandLine, commandLine.invoiceNumbers, source);
        err = QString::fromStdString(testing::internal::GetCapturedStderr());
        return status;
    }
    void endTheReadersSession() {
        db->exec(
            "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid();");
    }
    std::unique_ptr<testing_support::FixtureDb> db;
    CommandLine commandLine;
    QTemporaryDir dir;
    int sent = 0;
};

TEST_F(BatchOnPostgres, ADroppedConnectionIsOpenedAgainAndEveryInvoiceIsWrittenOnce) {
    InvoiceSource source(db->connectionString());
    QString err;
    int dropped = 0;
    const int status = run(
        source,
        [&](const QString& invoice, int n) {
            // Between invoices 1 and 2, and amid the look-ups of invoice 3.
            if ((invoice == u"2" && n == 1) || (invoice == u"3" && n == 5)) {
                ++dropped;
                endTheReadersSession();
            }
        },
        err);
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(summaryOf(err), "3 invoices: 3 written, 0 without lines, 0 failed");
    // 1 + 3n statements an invoice; an invoice whose session dropped runs again from its start
    // (its snapshot is gone), so what went out before the drop, some of it ahead of its turn in
    // the pipeline, goes once more: at least the statement that met the drop, at most the whole
    // invoice.
    EXPECT_GE(sent, 3 * 10 + 2);
    EXPECT_LE(sent, 3 * 10 + 1 + 10);
    const QString& pdf = commandLine.pdfFile;
    ASSERT_EQ(pageCount(pdf), 3);
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(numbersOnPage(pdf, page), QStringList{QString::number(page)});
    }
}

TEST_F(BatchOnPostgres, AServerGoneInTheMiddleOfAnInvoiceLeavesNoPartOfItInThePdf) {
    testing_support::PgServerBack serverBack;
    InvoiceSource source(db->connectionString());
    QString err;
    const int status = run(
        source,
        [&](const QString& invoice, int n) {
            if (invoice == u"2" && n == 6) {
                ASSERT_EQ(testing_support::pgCtl("stop"), 0);
            }
        },
        err);
    EXPECT_EQ(status, 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("invoice: 2: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("invoice: 3: "))) << err.toStdString();
    EXPECT_EQ(summaryOf(err), "3 invoices: 1 written, 0 without lines, 2 failed");
    const QString& pdf = commandLine.pdfFile;
    ASSERT_EQ(pageCount(pdf), 1);
    EXPECT_EQ(numbersOnPage(pdf, 1), QStringList{"1"});
}

}  // namespace
