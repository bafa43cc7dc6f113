// The command line: its grammar, and the real binary's exit statuses, messages and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli.h"
#include "fixturedb.h"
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
        {{"--invoice", "1", "--pdf", "o.pdf", "--strict"}, A::Render},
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
        {{"--strict"}, std::nullopt},  // nothing to check
        {{"--invoice", "1", "--pdf", "o.pdf", "--strict", "--strict"}, std::nullopt},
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
    EXPECT_FALSE(cl->strict);
    EXPECT_TRUE(parseCommandLine({"--invoice", "1", "--print", "--strict"}, error)->strict);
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

RunResult runInvoice(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     const QByteArray& input = {},
                     const QString& program = QStringLiteral(INVOICE_BINARY)) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    p.write(input);
    p.closeWriteChannel();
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

// A 24-bit bitmap of side × side pixels: its header, then zeros (a sparse file).
QString blankBitmap(const QString& path, int side) {
    const qint64 row = (qint64(side) * 3 + 3) / 4 * 4;
    QByteArray header("BM", 2);
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    u32(quint32(54 + row * side)), u32(0), u32(54);
    u32(40), u32(quint32(side)), u32(quint32(side)), u16(1), u16(24), u32(0), u32(0);
    u32(2835), u32(2835), u32(0), u32(0);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    file.resize(54 + row * side);
    return path;
}

// Picture files that are not what their names say are refused at once, by name; so is a FIFO
// named as the SQLite database.
TEST_F(Binary, PicturesThatAreNotRegularFilesOrTooLargeAreRefusedAtOnce) {
    const QString fifo = out("fifo.bmp");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoWmf = out("fifo.wmf");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoWmf).constData(), 0600), 0);
    const QString fifoDb = out("fifo.sqlite");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoDb).constData(), 0600), 0);
    const QString zero = out("zero.bmp");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString big = out("big.ico");
    QFile bigFile(big);
    ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly) && bigFile.resize((qint64(256) << 20) + 1));
    bigFile.close();
    const QString bigEmf = out("big.emf");
    QFile bigEmfFile(bigEmf);
    ASSERT_TRUE(bigEmfFile.open(QIODevice::WriteOnly) && bigEmfFile.resize(qint64(65) << 20));
    bigEmfFile.close();
    const QString pdf = out("never.pdf");
    const struct {
        QString connection;
        QString marks;
        QString err;
    } cases[] = {
        {demo, fifo, QStringLiteral("Cannot open file %1: it is a FIFO, not a file.").arg(fifo)},
        {demo, fifoWmf,
         QStringLiteral("Cannot open file %1: it is a FIFO, not a file.").arg(fifoWmf)},
        {demo, zero, QStringLiteral("Cannot open file %1: it is a device, not a file.").arg(zero)},
        {demo, big,
         QStringLiteral("The picture file %1 is too large: 257 MiB, at most 256 MiB.").arg(big)},
        {demo, bigEmf,
         QStringLiteral("The picture file %1 is too large: 65 MiB, at most 64 MiB.").arg(bigEmf)},
        {QStringLiteral("Provider=SQLite;Data Source=") + fifoDb, QString(),
         QStringLiteral("The Data Source %1 is a FIFO, not a database file.").arg(fifoDb)},
    };
    for (const auto& c : cases) {
        QStringList args{"--connection", c.connection, "--invoice", "6070054", "--pdf", pdf};
        if (!c.marks.isEmpty()) {
            args << "--marks" << c.marks;
        }
        QElapsedTimer timer;
        timer.start();
        const RunResult r = runInvoice(args);
        EXPECT_LT(timer.elapsed(), 20000) << c.err.toStdString();
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_EQ(r.err, QStringLiteral("invoice: ") + c.err + u'\n');
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// Our limit of 64 million pixels is Qt's too: an 8000 × 8000 bitmap (192 MB) is drawn, one of
// 8001 × 8001 refused with our message, and no line of Qt's reaches standard error.
TEST_F(Binary, TheLargestBitmapsLoadAndLargerOnesAreRefusedWithOurMessage) {
    const QString pdf = out("large.pdf");
    const QString large = blankBitmap(out("large.bmp"), 8000);
    RunResult r =
        runInvoice({"--connection", demo, "--invoice", "6070054", "--marks", large, "--pdf", pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the picture of 8000 \u00D7 8000 pixels is clipped")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("QImage"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("allocation limit"))) << r.err.toStdString();

    const QString larger = blankBitmap(out("larger.bmp"), 8001);
    r = runInvoice({"--connection", demo, "--invoice", "6070054", "--marks", larger, "--pdf", pdf});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral("invoice: Bitmap image is not valid.\n"));
}

// Memory that runs out while a large picture is read ends the command with a message and
// status 1, not with an abort. The program runs with its address space limited (ulimit -v),
// which AddressSanitizer's shadow memory cannot run under.
TEST_F(Binary, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#ifdef INVOICE_SANITIZED
    GTEST_SKIP() << "an AddressSanitizer build cannot run with a limited address space";
#else
    const QString large = blankBitmap(out("large.bmp"), 8000);
    const RunResult r =
        runInvoice({"-c", QStringLiteral("ulimit -v 250000 && exec \"$0\" \"$@\""),
                    QStringLiteral(INVOICE_BINARY), "--connection", demo, "--invoice", "6070054",
                    "--marks", large, "--pdf", out("never.pdf")},
                   QProcessEnvironment::systemEnvironment(), {}, QStringLiteral("/bin/sh"));
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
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
    const QString findings = QStringLiteral(
        "invoice: 6070072: %1: page 1, invoice line 1, price: 12345.6789 printed at 9.5 pt instead "
        "of 10 pt\n"
        "invoice: 6070072: %1: page 1, invoice line 2, P.O. number: 1 of 20 characters does not "
        "fit\n"
        "invoice: 6070072: %1: page 1, invoice line 2, part number: 15 of 32 characters do not "
        "fit\n"
        "invoice: 6070072: %1: page 1, amount in words: missing\n");
    const QString pdf = out("checked.pdf");
    const QStringList args{"--connection", db.connectionString(), "--invoice", "6070072"};

    // Warned about, and written.
    RunResult r = runInvoice(args + QStringList{"--pdf", pdf});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, findings.arg(QStringLiteral("warning")));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(
        QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("12345.6789")));
    ASSERT_TRUE(QFile::remove(pdf));

    // --strict: errors, nothing written or printed (before any printer is looked for).
    r = runInvoice(args + QStringList{"--pdf", pdf, "--strict"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, findings.arg(QStringLiteral("error")) +
                         "invoice: 6070072: nothing written: the pre-print check found 4 things "
                         "the pages lose (--strict)\n");
    EXPECT_FALSE(QFile::exists(pdf));
    r = runInvoice(args + QStringList{"--print", "--printer", "no-such-printer-here", "--strict"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(
        r.err.endsWith(QStringLiteral("nothing printed: the pre-print check found 4 "
                                      "things the pages lose (--strict)\n")))
        << r.err.toStdString();

    // The demo invoices with their words lose nothing.
    const std::pair<const char*, const char*> demos[] = {
        {"6070054", "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"},
        {"6070061", "FOURTEEN THOUSAND EIGHT HUNDRED NINETY EIGHT AND CENTS TWENTY FIVE ONLY"},
        {"6070071", "TWO HUNDRED TWO AND CENTS EIGHTY ONLY"},
    };
    for (const auto& [number, words] : demos) {
        r = runInvoice({"--connection", demo, "--invoice", number, "--words", words, "--pdf", pdf,
                        "--strict"});
        EXPECT_EQ(r.status, 0) << number;
        EXPECT_EQ(r.err, QString()) << number;
        EXPECT_TRUE(QFile::remove(pdf)) << number;
    }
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
    const RunResult r = runInvoice({"--connection", demo, "--invoice", "6070054", "--words",
                                    "SAY NINE", "--print", "--printer", "no-such-printer-here"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: No printer is installed.")) ||
                r.err.startsWith(
                    QStringLiteral("invoice: There is no printer named \"no-such-printer-here\".")))
        << r.err.toStdString();
}

// Where the connection string comes from: each source in turn, the ones below it pointing at
// databases that do not exist, so only the winner can print.
class Configuration : public Binary {
  protected:
    void SetUp() override {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("user")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
        env.remove(QStringLiteral("INVOICE_CONNECTION"));
    }
    static QString missing(const char* name) {
        return QStringLiteral("Provider=SQLite;Data Source=/no/such/%1.sqlite")
            .arg(QLatin1String(name));
    }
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
    static QByteArray conf(const QString& connection) {
        return "# written by hand\n[other]\nconnection=nothing\n\n[database]\nconnection=" +
               connection.toUtf8() + "\n";
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
};

TEST_F(Configuration, EachSourceWinsOverTheOnesAfterIt) {
    const QString connectionFile = out("connection.txt");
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
        const auto pick = [&](Source s, const char* name) {
            return s == c.winner ? demo : missing(name);
        };
        QStringList args{"--invoice",
                         "6070054",
                         "--pdf",
                         out("config.pdf"),
                         "--verbose",
                         "--words",
                         "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"};
        if (c.winner <= Option) {
            args << "--connection" << pick(Option, "option");
        }
        if (c.winner == File) {
            write(connectionFile, demo.toUtf8() + "\r\nsecond line\n", ownerOnly);
            args << "--connection-file" << connectionFile;
        }
        if (c.winner <= Stdin && c.winner != File) {
            args << "--connection-file"
                 << "-";
        }
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("INVOICE_CONNECTION"), pick(Environment, "environment"));
        write(userFile(), conf(pick(User, "user")), ownerOnly);
        write(systemFile(), conf(pick(System, "system")), everyone);
        if (c.winner == System) {
            e.remove(QStringLiteral("INVOICE_CONNECTION"));
            QFile::remove(userFile());
        } else if (c.winner == User) {
            e.remove(QStringLiteral("INVOICE_CONNECTION"));
        }
        const RunResult r = runInvoice(args, e, c.winner == Stdin ? demo.toUtf8() + "\n" : "");
        EXPECT_EQ(r.status, 0) << c.origin.toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("connection string from ") + c.origin))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("warning"))) << r.err.toStdString();
    }
    // Nothing anywhere: the built-in string, whose password is never shown.
    QFile::remove(userFile());
    QFile::remove(systemFile());
    const RunResult r = runInvoice({"--invoice", "1", "--pdf", out("never.pdf"), "--verbose"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("connection string from the built-in")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("KWOP58"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out("never.pdf")));
}

TEST_F(Configuration, AFileOthersCanReadWithAPasswordIsToldAbout) {
    // Written as administrators write it: unquoted, with semicolons and a comma.
    const QString withPassword = demo + QStringLiteral(";User ID=clerk;Password=Sekr3t,x");
    struct Case {
        QString value;
        QFile::Permissions permissions;
        bool warned;
    };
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
        EXPECT_EQ(r.err.contains(warning), c.warned) << c.value.toStdString() << "\n"
                                                     << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Sekr3t"))) << r.err.toStdString();
    }
    // The same for a connection file.
    write(out("conn.txt"), withPassword.toUtf8(), everyone);
    const RunResult r = runInvoice(
        {"--connection-file", out("conn.txt"), "--invoice", "6070054", "--pdf", out("f.pdf")}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("chmod 600 ") + out("conn.txt")))
        << r.err.toStdString();
}

TEST_F(Configuration, AConnectionFileThatCannotBeUsedIsAnError) {
    write(out("empty.txt"), "\nProvider=SQLite\n", ownerOnly);
    struct Case {
        QString file;
        QByteArray input;
        QString err;
    };
    const Case cases[] = {
        {out("absent.txt"), {}, QStringLiteral("invoice: Cannot read the connection file ")},
        {out("empty.txt"), {}, QStringLiteral("invoice: The first line of the connection file")},
        {QStringLiteral("-"), "", QStringLiteral("invoice: Standard input holds no connection")},
    };
    for (const Case& c : cases) {
        const RunResult r = runInvoice(
            {"--connection-file", c.file, "--invoice", "6070054", "--pdf", out("no.pdf")}, env,
            c.input);
        EXPECT_EQ(r.status, 1) << c.file.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out("no.pdf")));
    }
    EXPECT_EQ(runInvoice({"--connection-file"}).status, 64);
    EXPECT_EQ(runInvoice({"--connection-file="}).status, 64);
}

TEST_F(Binary, VerboseTellsTheDatabaseTheStatementsAndTheStagesButNoPassword) {
    const QString withPassword = demo + QStringLiteral(";User ID=clerk;Password=Sekr3t");
    const RunResult r = runInvoice({"--connection", withPassword, "--invoice", "6070061", "--pdf",
                                    out("verbose.pdf"), "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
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
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("invoice.*=true"));
    const QStringList quiet{"--connection", demo,
                            "--invoice",    "6070054",
                            "--pdf",        out("quiet.pdf"),
                            "--words",      "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"};
    EXPECT_TRUE(runInvoice(quiet, env).err.contains(QStringLiteral("invoice.sql: ")));
    EXPECT_TRUE(runInvoice(quiet).err.isEmpty());
}

TEST_F(Binary, TheWindowWithoutADisplayIsOneLineAndStatusOne) {
    struct Case {
        const char* display;
        QString err;
    };
    const Case cases[] = {
        {nullptr, QStringLiteral("invoice: no display to open the main window on")},
        {":98765", QStringLiteral("invoice: cannot open a window: ")},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        if (c.display != nullptr) {
            env.insert(QStringLiteral("DISPLAY"), QLatin1String(c.display));
        }
        const RunResult r = runInvoice({"--connection", demo}, env);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    }
}

}  // namespace
