// What the real binary loads: the libraries only some runs need come in their modules, when a
// run needs them, and a module that cannot be loaded is told and fails the run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <iostream>
#include <memory>

#include "fixturedb.h"
#include "printserver.h"
#include "runinvoice.h"

using testing_support::Engine;
using testing_support::FixtureDb;
using testing_support::RunResult;

namespace {

// The libraries in question, by the start of their file names.
const char* const kOptional[] = {"libpq.so", "libodbc.so", "libcups.so", "libQt6Widgets.so",
                                 "libQt6PrintSupport.so"};

// Runs the binary with the dynamic loader telling every object it loads (LD_DEBUG=files) into
// files of its own in folder; loaded gets the libraries of kOptional among them.
RunResult runTracing(const QStringList& args, const QString& folder, QSet<QString>& loaded) {
    // LD_DEBUG=files makes the glibc dynamic loader log each object it loads. It writes to the
    // LD_DEBUG_OUTPUT prefix with the process id appended, so each process writes its own ld.<pid>
    // file; that is why the code collects every ld.* file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), QDir(folder).filePath(QStringLiteral("ld")));
    const RunResult r = testing_support::runInvoice(args, env);
    const QRegularExpression file(QStringLiteral("file=(\\S+)"));
    const QStringList traces = QDir(folder).entryList({QStringLiteral("ld.*")}, QDir::Files);
    EXPECT_FALSE(traces.isEmpty()) << "the dynamic loader wrote nothing";
    for (const QString& name : traces) {
        QFile trace(QDir(folder).filePath(name));
        EXPECT_TRUE(trace.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(trace.readAll());
        for (auto it = file.globalMatch(text); it.hasNext();) {
            // Only the base name is compared, by prefix, so a versioned file such as libpq.so.5
            // counts as libpq.so.
            const QString path = QFileInfo(it.next().captured(1)).fileName();
            for (const char* library : kOptional) {
                if (path.startsWith(QLatin1String(library))) {
                    // The prefix itself is inserted, not the full name, so any version of a
                    // library gives the same entry and the set can be compared exactly with the
                    // expected one.
                    loaded.insert(QLatin1String(library));
                }
            }
        }
    }
    return r;
}

QString demo() {
    return QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);
}

TEST(StartUp, LoadsOnlyTheLibrariesTheRunNeeds) {
    // available may prepare shared state and give a reason why it cannot; args builds the command
    // line for the case's temporary folder; loaded is the exact set of kOptional prefixes the run
    // must load; produced checks what the run left behind.
    struct Case {
        const char* name;
        std::function<bool(std::string& why)> available;
        std::function<QStringList(const QString& dir)> args;
        QSet<QString> loaded;
        std::function<void(const QString& dir, const RunResult& r)> produced;
    };
    const auto always = [](std::string&) { return true; };
    const auto pdfWritten = [](const QString& dir, const RunResult& r) {
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QFile pdf(QDir(dir).filePath(QStringLiteral("out.pdf")));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    };
    // pg and printedBefore are captured by reference and set only inside available, so args and
    // produced may use them only after that case's available has returned true.
    std::unique_ptr<FixtureDb> pg;
    qsizetype printedBefore = 0;
    const Case cases[] = {
        {"SQLite to --pdf",
         always,
         [](const QString& dir) {
             return QStringList{"--connection", demo(),
                                "--invoice",    "6070070",
                                "--pdf",        QDir(dir).filePath(QStringLiteral("out.pdf"))};
         },
         {},
         pdfWritten},
        {"PostgreSQL to --pdf",
         [&](std::string& why) {
             if (!testing_support::engineAvailable(Engine::PostgreSQL, why)) {
                 return false;
             }
             pg = std::make_unique<FixtureDb>(Engine::PostgreSQL,
                                              testing_support::invoiceSql({{}, {}}, "6070054"));
             return true;
         },
         [&](const QString& dir) {
             return QStringList{"--connection", pg->connectionString(),
                                "--invoice",    "6070054",
                                "--words",      "ONE",
                                "--pdf",        QDir(dir).filePath(QStringLiteral("out.pdf"))};
         },
         {"libpq.so"},
         pdfWritten},
        {"--print to the test print server",
         [&](std::string& why) {
             if (testing_support::printOutFolder().isEmpty()) {
                 why = "no test print server (INVOICE_CUPS_OUT)";
                 return false;
             }
             // The count before the run lets waitForPrinted look for a file that is new since this
             // point.
             printedBefore = testing_support::printedFiles(QStringLiteral("invoice-letter")).size();
             return true;
         },
         [](const QString&) {
             return QStringList{"--connection", demo(),    "--invoice", "6070070",       "--words",
                                "ONE",          "--print", "--printer", "invoice-letter"};
         },
#ifdef INVOICE_WITH_CUPS
         {"libcups.so", "libQt6Widgets.so", "libQt6PrintSupport.so"},
#else
         {"libQt6Widgets.so", "libQt6PrintSupport.so"},
#endif
         [&](const QString&, const RunResult& r) {
             EXPECT_EQ(r.status, 0) << r.err.toStdString();
             EXPECT_FALSE(
                 testing_support::waitForPrinted(QStringLiteral("invoice-letter"), printedBefore)
                     .isEmpty());
         }},
        {"--help",
         always,
         [](const QString&) { return QStringList{"--help"}; },
         {},
         [](const QString&, const RunResult& r) {
             EXPECT_EQ(r.status, 0);
             EXPECT_TRUE(r.out.contains(QStringLiteral("--pdf"))) << r.out.toStdString();
         }},
    };
    // For each case the order is: available, then args, the traced run, an exact comparison of the
    // libraries loaded (an extra optional library fails just as a missing one does), and finally
    // produced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        if (!c.available(why)) {
            // Printed in the style of gtest, but the test goes on and the case still counts as
            // passed.
            std::cout << "[ SKIPPED  ] " << c.name << ": " << why << '\n';
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QSet<QString> loaded;
        const RunResult r = runTracing(c.args(dir.path()), dir.path(), loaded);
        EXPECT_EQ(loaded, c.loaded) << r.err.toStdString();
        c.produced(dir.path(), r);
    }
}

TEST(StartUp, AModuleThatCannotBeLoadedIsToldAndFailsTheRun) {
    struct Case {
        const char* name;
        const char* brokenModule;  // a file of that name that is no shared object; else none
        QStringList args;
        QStringList told;  // in the error line
    };
    const QString pg = QStringLiteral(
        "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=sales;User ID=clerk");
    const Case cases[] = {
        {"PostgreSQL's missing",
         nullptr,
         {"--connection", pg, "--invoice", "6070054", "--pdf", "%OUT/out.pdf"},
         {"postgresql.so", "PostgreSQL", "is not installed"}},
        {"PostgreSQL's broken",
         "postgresql.so",
         {"--connection", pg, "--invoice", "6070054", "--pdf", "%OUT/out.pdf"},
         {"postgresql.so", "PostgreSQL", "cannot be loaded"}},
        {"the windows' missing",
         nullptr,
         {"--connection", demo(), "--invoice", "6070070", "--print"},
         {"windows.so", "windows and printing", "is not installed"}},
        {"the windows' broken",
         "windows.so",
         {"--connection", demo(), "--invoice", "6070070", "--print"},
         {"windows.so", "windows and printing", "cannot be loaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program alone in a folder of its own: no module beside it, none installed.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A private copy of the binary in its own bin folder; any broken module in the case is
        // written next to it.
        const QString program = dir.filePath(QStringLiteral("bin/invoice"));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(INVOICE_BINARY), program));
        if (c.brokenModule != nullptr) {
            QFile module(dir.filePath(QStringLiteral("bin/%1").arg(c.brokenModule)));
            ASSERT_TRUE(module.open(QIODevice::WriteOnly));
            // The file exists but holds plain text, so the program must report it as a module that
            // cannot be loaded rather than one that is not installed.
            module.write("not a shared object\n");
        }
        QStringList args = c.args;
        // %OUT becomes the temporary folder, so the PDF target lies where the check below looks.
        args.replaceInStrings(QStringLiteral("%OUT"), dir.path());
        const RunResult r = testing_support::runInvoiceLike(
            program, args, QProcessEnvironment::systemEnvironment());
        // Both the missing and the broken module end the run with status 1.
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("invoice: "))) << r.err.toStdString();
        for (const QString& part : c.told) {
            EXPECT_TRUE(r.err.contains(part)) << part.toStdString() << "\n" << r.err.toStdString();
        }
        // The installation needs mending, not the connection string: no hint about it.
        EXPECT_FALSE(r.err.contains(QStringLiteral("connection string"))) << r.err.toStdString();
        // No PDF is written, because the run fails before producing one.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.pdf"))));
    }
}

}  // namespace
