// The command line: its grammar, and the real binary's exit statuses, messages and files.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli.h"
#include "messages.h"

using namespace invoice;

namespace {

TEST(CommandLineGrammar, AcceptsTheFormsOfTheUsageAndRefusesTheRest) {
    struct Case {
        QStringList args;
        std::optional<CommandLine::Action> action;  // nothing: refused
    };
    using A = CommandLine::Action;
    const Case cases[] = {
        {{}, A::Window},
        {{"--connection", "Provider=SQLite;Data Source=x"}, A::Window},
        {{"--invoice", "1", "--pdf", "o.pdf"}, A::Render},
        {{"--invoice=1", "--pdf=o.pdf", "--words", "TEN", "--marks", "m.bmp"}, A::Render},
        {{"--invoice", "1", "--print"}, A::Render},
        {{"--invoice", "1", "--print", "--printer", "lp0"}, A::Render},
        {{"--help"}, A::Help},
        {{"--version"}, A::Version},
        {{"--invoice", "1"}, std::nullopt},                               // no output
        {{"--invoice", "1", "--pdf", "o.pdf", "--print"}, std::nullopt},  // two outputs
        {{"--invoice", "1", "--pdf", "o.pdf", "--printer", "x"}, std::nullopt},
        {{"--pdf", "o.pdf"}, std::nullopt},  // no invoice
        {{"--invoice"}, std::nullopt},       // no value
        {{"--invoice", "1", "--invoice", "2", "--print"}, std::nullopt},
        {{"--help", "--version"}, std::nullopt},
        {{"--bogus"}, std::nullopt},
        {{"stray"}, std::nullopt},
        {{"--print=yes", "--invoice", "1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        QString error;
        const auto cl = parseCommandLine(c.args, error);
        ASSERT_EQ(cl.has_value(), c.action.has_value()) << c.args.join(' ').toStdString();
        if (cl) {
            EXPECT_EQ(cl->action, *c.action) << c.args.join(' ').toStdString();
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    QString error;
    const auto cl =
        parseCommandLine({"--invoice", " O'1 ", "--pdf", "a b.pdf", "--words", ""}, error);
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->invoiceNumber, QStringLiteral(" O'1 "));  // exactly as typed
    EXPECT_EQ(cl->pdfFile, QStringLiteral("a b.pdf"));
}

TEST(Messages, FullStopRuleAndApplicationTitle) {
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
    EXPECT_EQ(withFullStop(QStringLiteral("無此資料")), QStringLiteral("無此資料."));
    // The first letter stays as it is; every later one goes to lower case.
    EXPECT_EQ(applicationTitle(QStringLiteral("/usr/bin/invoice")), QStringLiteral("invoice"));
    EXPECT_EQ(applicationTitle(QStringLiteral("INVOICE.EXE")), QStringLiteral("Invoice"));
    EXPECT_EQ(applicationTitle(QStringLiteral("/opt/Project1.bin")), QStringLiteral("Project1"));
    EXPECT_EQ(applicationTitle(QStringLiteral("my.invoice.bin")), QStringLiteral("my"));
}

struct RunResult {
    int status;
    QString out;
    QString err;
};

RunResult runInvoice(const QStringList& args) {
    QProcess p;
    p.setProgram(QStringLiteral(INVOICE_BINARY));
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class Binary : public ::testing::Test {
  protected:
    QString demo = QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);
    QTemporaryDir dir;
    QString out(const char* name) { return dir.filePath(QLatin1String(name)); }
};

TEST_F(Binary, WritesTheInvoiceAsPdf) {
    const QString pdf = out("two-pages.pdf");
    const RunResult r = runInvoice(
        {"--connection", demo, "--invoice", "6070061", "--pdf", pdf, "--words", "SAY SOMETHING"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("612 x 792 pts (letter)"))) << text.toStdString();
}

TEST_F(Binary, ExitStatusesAndMessages) {
    struct Case {
        QStringList args;
        int status;
        QString err;  // the whole of standard error; empty: anything
    };
    const QString pdf = out("never.pdf");
    const Case cases[] = {
        {{"--connection", demo, "--invoice", "1234567", "--pdf", pdf},
         2,
         QStringLiteral("無此資料!!\n")},
        {{"--connection", demo, "--invoice", "6070054", "--pdf", pdf, "--marks", "marks.jpg"},
         1,
         QStringLiteral("invoice: Unknown picture file extension (.jpg)\n")},
        {{"--connection", demo, "--invoice", "6070054", "--pdf", pdf, "--marks", "/no/such.bmp"},
         1,
         QStringLiteral("invoice: Cannot open file /no/such.bmp.\n")},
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
        {{"--nope"}, 64, QString()},
    };
    for (const auto& c : cases) {
        const RunResult r = runInvoice(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n"
                                      << r.err.toStdString();
        if (!c.err.isEmpty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_FALSE(r.err.isEmpty());
        }
        if (c.status == 1) {  // an error, as Unix tools tell one
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: "))) << r.err.toStdString();
        }
        EXPECT_FALSE(r.err.contains(QStringLiteral("Sekr3t")));
        EXPECT_FALSE(QFile::exists(pdf)) << c.args.join(' ').toStdString();
    }
}

TEST_F(Binary, PrintsTheShippingMarksPicture) {
    QImage marks(120, 90, QImage::Format_RGB32);
    marks.fill(Qt::blue);
    const QString picture = out("marks.BMP");
    ASSERT_TRUE(marks.save(picture, "BMP"));
    const QString pdf = out("marks.pdf");
    const RunResult r = runInvoice(
        {"--connection", demo, "--invoice", "6070054", "--marks", picture, "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {"-r", "96", "-png", "-x", "60", "-y", "330", "-W",
                                              "1", "-H", "1", pdf, out("pixel")});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage pixel(out("pixel-1.png"));
    ASSERT_FALSE(pixel.isNull());
    EXPECT_EQ(pixel.pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(Binary, HelpAndVersion) {
    const RunResult help = runInvoice({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--invoice NUMBER")));
    const RunResult version = runInvoice({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("invoice ")));
}

TEST_F(Binary, PrintingWithoutAPrinterFailsClearly) {
    const RunResult r = runInvoice({"--connection", demo, "--invoice", "6070054", "--print",
                                    "--printer", "no-such-printer-here"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: No printer is installed.")) ||
                r.err.startsWith(
                    QStringLiteral("invoice: There is no printer named \"no-such-printer-here\".")))
        << r.err.toStdString();
}

}  // namespace
