// Times the stages of a Print against their raw limits:
//   1. the data stage (invoice line query, look-ups, consolidation) through our layers;
//   2. its floor: the same 1 + 3n statement texts through the raw driver API (sqlite3; libpq)
//      on the same connection, fetching every column of every row;
//   3. the report stage (filling and drawing every page to a PDF) through our engine;
//   4. its floor: the same texts, lines and picture at the same positions drawn into a
//      QPdfWriter by a plain loop of painter calls, with no layout;
//   5. the whole command-line job, start to exit, and its peak resident memory.
// Each figure is the median of several runs in this one invocation; in every run, each stage
// and each floor runs once untimed before it is timed, so that all four are measured warm; a
// ratio is the median of the runs' own ratios. Then the start-up (a one-line invoice to a PDF
// against a bare Qt program) and the whole job against a Python ReportLab script, and last the
// figures that have goals, each beside its goal.
//
//   invoice_bench [--sizes 10,100,1000,10000] [--runs 5] [--engines sqlite,postgresql]
//                 [--binary PATH] [--work DIR]
// With --batch N it times instead N invoices of 10 source lines (or --sizes' first size)
// written by one run into one PDF (--invoices) against the same invoices one run each:
//   invoice_bench --batch 1000 [--singles K] [--runs 3] [--engines sqlite,postgresql]
// PostgreSQL needs the throwaway server's variables (run under scripts/with-pg.sh).
#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amountrule.h"
#include "cli.h"
#include "connection.h"
#include "consolidation.h"
#include "delayproxy.h"
#include "error.h"
#include "invoicesource.h"
#include "layout.h"
#include "modules.h"
#include "numbertext.h"
#include "pagesetup.h"
#include "pagination.h"
#include "pdffonts.h"
#include "pdfoutput.h"
#include "pdfwriter.h"
#include "printcommand.h"

extern char** environ;

using namespace invoice;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Invoices 8000001, 8000002, ... of n source lines each: runs of up to four neighbours share
// their order (so their reference, part number and price) and merge; every order has its own
// price row.
std::string invoiceSql(int n, int invoices = 1) {
    std::string sql =
        "CREATE TABLE SP_MAS_ITEM (MAS_CODE VARCHAR(8), LOC_NO NUMERIC(4), MAS_NO NUMERIC(20), "
        "MAS_DATE TIMESTAMP, DADDR_NAME VARCHAR(128), DADDRESS1 VARCHAR(64), DADDRESS2 "
        "VARCHAR(64), DADDRESS3 VARCHAR(64), STK_C VARCHAR(32), SP_STK_C VARCHAR(32), UOM_QTY "
        "NUMERIC(20,6), TRADE VARCHAR(16), ORI_SRC_PK_NO NUMERIC(20));\n"
        "CREATE TABLE SP_MAS (PK_NO NUMERIC(20), MAS_CODE VARCHAR(8), LOC_NO NUMERIC(4), MAS_NO "
        "NUMERIC(20), REMARK VARCHAR(400), CS_REF VARCHAR(40), OUR_REF VARCHAR(20));\n"
        "CREATE TABLE QD_SO_PRICE (MAS_NO VARCHAR(20), SALES_PRICE NUMERIC(20,4), ADDRESS1 "
        "VARCHAR(80), ADDRESS2 VARCHAR(80), ADDRESS3 VARCHAR(80), CURR_CODE VARCHAR(8));\n"
        // The keys a sales database has indexes on.
        "CREATE INDEX SP_MAS_ITEM_NO ON SP_MAS_ITEM (MAS_NO);\n"
        "CREATE INDEX SP_MAS_PK ON SP_MAS (PK_NO);\n"
        "CREATE INDEX SP_MAS_NO ON SP_MAS (MAS_NO);\n"
        "CREATE INDEX QD_SO_PRICE_NO ON QD_SO_PRICE (MAS_NO);\n"
        "BEGIN;\n";
    const int orders = (n + 3) / 4;
    for (int invoice = 0; invoice < invoices; ++invoice) {
        const std::string number = std::to_string(8000001 + invoice);
        sql += "INSERT INTO SP_MAS VALUES (" + std::to_string(1 + invoice) + ", 'CINV', 8, " +
               number + ", 'Shipped by sea; payment by L/C.', NULL, NULL);\n";
        const int firstOrder = 100000 + invoice * orders;
        for (int o = 0; o < orders; ++o) {
            const std::string pk = std::to_string(firstOrder + o);
            sql += "INSERT INTO SP_MAS VALUES (" + pk + ", 'CORD', 8, " + pk + ", NULL, 'PO-" +
                   std::to_string(o % 7) + "', 'SO" + pk + "');\n";
            sql += "INSERT INTO QD_SO_PRICE VALUES ('SO" + pk + "', " + std::to_string(o % 50) +
                   "." + std::to_string(10 + o % 90) +
                   ", 'BUYER LTD.', '1 HARBOUR ROAD', 'TOLEDO, OH', 'USD');\n";
        }
        for (int i = 0; i < n; ++i) {
            char stk[32];
            std::snprintf(stk, sizeof stk, "S%06d", i);
            sql += "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, " + number +
                   ", '2006-07-05 00:00:00', 'NAME', '台北市內湖區瑞光路513巷22號5樓', 'LINE 2', "
                   "'LINE 3', '" +
                   stk + "', 'YK-" + std::to_string(i / 4) + "', " + std::to_string(1 + i % 9) +
                   ", 'T', " + std::to_string(firstOrder + i / 4) + ");\n";
        }
    }
    sql += "COMMIT;\n";
    return sql;
}

struct Database {
    QString connectionString;
    std::function<void()> drop;
};

Database makeSqlite(const QString& dir, int n, int invoices = 1) {
    Database db;
    const std::string path =
        QDir(dir).filePath(QStringLiteral("bench-%1-%2.sqlite").arg(n).arg(invoices)).toStdString();
    std::remove(path.c_str());
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    char* error = nullptr;
    if (sqlite3_exec(handle, invoiceSql(n, invoices).c_str(), nullptr, nullptr, &error) !=
        SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
    sqlite3_close(handle);
    db.connectionString =
        QStringLiteral("Provider=SQLite;Data Source=") + QString::fromStdString(path);
    return db;
}

void pgExec(const std::string& conninfo, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "postgresql: %s\n", PQerrorMessage(conn));
        std::exit(1);
    }
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "postgresql: %s\n", PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
    PQfinish(conn);
}

Database makePostgres(int n, int invoices = 1) {
    const std::string base = "host=" + env("INVOICE_PG_HOST") + " port=" + env("INVOICE_PG_PORT");
    const std::string admin = base + " user=" + env("INVOICE_PG_ADMIN_USER") +
                              " password=" + env("INVOICE_PG_ADMIN_PASSWORD") +
                              " options='-c client_min_messages=warning'";
    const std::string name = "bench_" + std::to_string(n) + "_" + std::to_string(invoices);
    pgExec(admin + " dbname=" + env("INVOICE_PG_DATABASE"), "DROP DATABASE IF EXISTS " + name);
    pgExec(admin + " dbname=" + env("INVOICE_PG_DATABASE"), "CREATE DATABASE " + name);
    pgExec(admin + " dbname=" + name, invoiceSql(n, invoices) + "GRANT CONNECT ON DATABASE " +
                                          name + " TO " + env("INVOICE_PG_READER_USER") +
                                          "; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                                          env("INVOICE_PG_READER_USER") + "; ANALYZE;");
    Database db;
    db.connectionString =
        QStringLiteral(
            "Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;"
            "User ID=%4;Password=%5")
            .arg(QString::fromStdString(env("INVOICE_PG_HOST")),
                 QString::fromStdString(env("INVOICE_PG_PORT")), QString::fromStdString(name),
                 QString::fromStdString(env("INVOICE_PG_READER_USER")),
                 QString::fromStdString(env("INVOICE_PG_READER_PASSWORD")));
    db.drop = [admin, name] {
        pgExec(admin + " dbname=" + env("INVOICE_PG_DATABASE"),
               "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    };
    return db;
}

// The floor of the data stage: the statements through the raw driver API, every cell fetched,
// on the very connection our layers used (the same session, the same server process, the same
// cache). The statements run once untimed first, so that the floor is measured warm, as our
// layers are. On PostgreSQL every statement is sent at once; with waiting, a price look-up is
// sent only once the result of its line's reference look-up has been read, unless that
// reference was seen before: the waits a Print cannot avoid, since the price look-up's text
// holds that result.
double rawStatements(Connection& connection, const QStringList& statements, bool waiting = false) {
    std::vector<QByteArray> texts;
    for (const QString& s : statements) {
        texts.push_back(s.toUtf8());
    }
    volatile size_t sink = 0;
    double seconds = 0;
    if (auto* handle = static_cast<sqlite3*>(connection.driverHandle(kSqliteHandle))) {
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer timer;
            timer.start();
            sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);  // one read transaction
            for (const QByteArray& text : texts) {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()), &stmt,
                                   nullptr);
                const int columns = sqlite3_column_count(stmt);
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    for (int c = 0; c < columns; ++c) {
                        switch (sqlite3_column_type(stmt, c)) {
                            case SQLITE_INTEGER:
                                sink = sink + static_cast<size_t>(sqlite3_column_int64(stmt, c));
                                break;
                            case SQLITE_FLOAT:
                                sink = sink + static_cast<size_t>(sqlite3_column_double(stmt, c));
                                break;
                            case SQLITE_TEXT:
                                sink = sink + static_cast<size_t>(sqlite3_column_bytes(stmt, c)) +
                                       (sqlite3_column_text(stmt, c) != nullptr);
                                break;
                            default:
                                break;
                        }
                    }
                }
                sqlite3_finalize(stmt);
            }
            sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
            seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        }
        return seconds;
    }
    auto* conn = static_cast<PGconn*>(connection.driverHandle(kPostgresHandle));
    if (conn == nullptr) {
        std::fprintf(stderr, "no driver handle for the floor\n");
        std::exit(1);
    }
    // The same transaction, every statement sent at once in libpq's pipeline mode, the results
    // read in order.
    const auto read = [&](PGresult* r) {
        const int rows = PQntuples(r);
        const int columns = PQnfields(r);
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < columns; ++c) {
                sink = sink + static_cast<size_t>(PQgetlength(r, row, c)) +
                       (PQgetvalue(r, row, c) != nullptr);
            }
        }
        PQclear(r);
    };
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer timer;
        timer.start();
        PQenterPipelineMode(conn);
        PQsendQueryParams(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr,
                          nullptr, nullptr, nullptr, 0);
        int done = 0;               // statements whose results are read, the BEGIN counted
        std::set<QByteArray> seen;  // reference look-ups read
        for (size_t k = 0; k < texts.size(); ++k) {
            const bool price = k >= 1 && (k - 1) % 3 == 2;
            if (waiting && price && seen.insert(texts[k - 1]).second) {
                PQsendFlushRequest(conn);
                PQflush(conn);
                while (done < static_cast<int>(k) + 1) {
                    if (PGresult* r = PQgetResult(conn)) {
                        read(r);
                    } else {
                        ++done;  // the end of one statement's results
                    }
                }
            }
            PQsendQueryParams(conn, texts[k].constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        }
        PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(conn);
        for (;;) {
            PGresult* r = PQgetResult(conn);
            if (r == nullptr) {
                continue;
            }
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            read(r);
        }
        PQexitPipelineMode(conn);
        seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }
    return seconds;
}

// The data stage of one Print as buildInvoice runs it (in one snapshot), timed; -1 when it did
// not send the 1 + 3n statements of n source lines.
double timedDataStage(InvoiceSource& source, int n, MemoryTable& table, Totals& totals) {
    const long long sentBefore = source.ADOConnection2.statementsSent();
    QElapsedTimer timer;
    timer.start();
    Snapshot snapshot(source.ADOConnection2);
    source.runInvoiceQuery(QStringLiteral("8000001"));
    totals = consolidate(source.ADOQuery2, QStringLiteral("8000001"), table);
    snapshot.commit();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const long long sent = source.ADOConnection2.statementsSent() - sentBefore;
    if (sent != 1 + 3 * n) {
        std::fprintf(stderr, "unexpected: %lld statements for %d lines\n", sent, n);
        return -1;
    }
    return seconds;
}

// The data stage twice on the source's connection: the first run, untimed, collects the
// statement texts for the floors; the second is timed, as a Print runs in the program (no one
// observing the statements). The seconds of the second, or -1.
double warmedDataStage(InvoiceSource& source, int n, MemoryTable& table, Totals& totals,
                       QStringList& statements) {
    source.ADOConnection2.setStatementObserver([&](const QString& s) { statements.append(s); });
    double seconds = 0;
    for (int pass = 0; pass < 2 && seconds >= 0; ++pass) {
        seconds = timedDataStage(source, n, table, totals);
        source.ADOConnection2.setStatementObserver({});
    }
    return seconds;
}

QPdfWriter* newWriter(QIODevice* device) {
    auto* writer = new QPdfWriter(device);
    writer->setResolution(1200);
    setReportPage(*writer);
    return writer;
}

// The floor of the report stage: the laid-out pages drawn by a plain loop of painter calls, the
// texts, lines and picture only (the white fills of bands and boxes leave blank paper as it is).
double drawOnly(const std::vector<PageDrawing>& pages, const Picture& picture,
                const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    std::unique_ptr<QPdfWriter> writer(newWriter(&file));
    QPainter painter(writer.get());
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    QPen pen(Qt::black);
    pen.setWidth(0);
    painter.setPen(pen);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer->newPage();
        }
        int currentFont = -1;
        for (const DrawOp& op : pages[i].ops) {
            switch (op.kind) {
                case DrawOp::Kind::FillWhite:  // white on blank paper: nothing to draw
                    break;
                case DrawOp::Kind::Text:
                    if (op.font != currentFont) {
                        painter.setFont(pages[i].fonts[static_cast<size_t>(op.font)]);
                        currentFont = op.font;
                    }
                    painter.drawText(op.p1, op.text);
                    break;
                case DrawOp::Kind::Line:
                    painter.drawLine(op.p1, op.p2);
                    break;
                case DrawOp::Kind::Picture:
                    painter.save();
                    painter.setClipRect(op.rect);
                    picture.draw(painter, QRectF(op.p1, op.p2));
                    painter.restore();
                    break;
            }
        }
    }
    painter.end();
    writer.reset();
    file.close();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// A PDF written object by object, for the raw floor of the PDF stage.
struct RawPdf {
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets = std::vector<qsizetype>(4, 0);  // 1 catalog, 2 pages, 3 fonts

    int newObject() {
        offsets.push_back(0);
        return static_cast<int>(offsets.size()) - 1;
    }
    void writeObject(int number, const QByteArray& dictionary, const QByteArray* stream,
                     bool compress) {
        offsets[static_cast<size_t>(number)] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + dictionary;
        if (stream != nullptr) {
            const QByteArray bytes = compress ? deflated(*stream, 6) : *stream;
            out += " /Length " + QByteArray::number(bytes.size()) +
                   (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + bytes +
                   "\nendstream";
        }
        out += "\nendobj\n";
    }
    // The resources, the page tree, the catalog, the cross-reference table and the trailer.
    void finish(const QByteArray& fonts, const QByteArray& kids, size_t pages) {
        writeObject(3, "<< /Font <<" + fonts + " >> >>", nullptr, false);
        writeObject(2,
                    "<< /Type /Pages /Kids [" + kids + "] /Count " +
                        QByteArray::number(qsizetype(pages)) + " >>",
                    nullptr, false);
        writeObject(1, "<< /Type /Catalog /Pages 2 0 R >>", nullptr, false);
        const qsizetype xref = out.size();
        out +=
            "xref\n0 " + QByteArray::number(qsizetype(offsets.size())) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < offsets.size(); ++i) {
            out += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size())) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    }
};

// The raw floor of the PDF stage: the same texts and lines written as plain PDF operators, one
// Tj a text with the glyphs of the face's character map (no shaping), the pages compressed with
// zlib and the faces embedded as subsets by the program's own subset code.
double rawContentFloor(const std::vector<PageDrawing>& pages, const QString& path) {
    QBuffer nowhere;
    std::unique_ptr<QPdfWriter> device(newWriter(&nowhere));
    QElapsedTimer timer;
    timer.start();
    RawPdf pdf;
    struct Face {
        QFont font;
        QRawFont raw;
        PdfFont* subset;
        QByteArray name;
    };
    std::vector<std::unique_ptr<PdfFont>> subsets;
    std::map<QString, std::pair<PdfFont*, int>> byFamily;  // the subset and its object
    std::vector<Face> faces;
    QByteArray kids;
    char number[160];
    for (const PageDrawing& page : pages) {
        QByteArray content = "0.06 0 0 -0.06 0 792 cm 0 w\n";
        for (const DrawOp& op : page.ops) {
            if (op.kind == DrawOp::Kind::Line) {
                std::snprintf(number, sizeof number, "%.4f %.4f m %.4f %.4f l S\n", op.p1.x(),
                              op.p1.y(), op.p2.x(), op.p2.y());
                content += number;
                continue;
            }
            if (op.kind != DrawOp::Kind::Text) {
                continue;
            }
            const QFont& font = page.fonts[static_cast<size_t>(op.font)];
            auto face = std::find_if(faces.begin(), faces.end(),
                                     [&](const Face& f) { return f.font == font; });
            if (face == faces.end()) {
                const QRawFont raw = QRawFont::fromFont(QFont(font, device.get()));
                auto& [subset, object] = byFamily[raw.familyName() + raw.styleName()];
                if (subset == nullptr) {
                    subsets.push_back(std::make_unique<PdfFont>(raw));
                    subset = subsets.back().get();
                    object = pdf.newObject();
                }
                faces.push_back({font, raw, subset, "F" + QByteArray::number(object)});
                face = faces.end() - 1;
            }
            std::snprintf(number, sizeof number, "BT /%s %.4f Tf 1 0 0 -1 %.4f %.4f Tm <",
                          face->name.constData(), face->raw.pixelSize(), op.p1.x(), op.p1.y());
            content += number;
            for (const quint32 glyph : face->raw.glyphIndexesForString(op.text)) {
                face->subset->use(glyph, QString());
                std::snprintf(number, sizeof number, "%04X", glyph);
                content += number;
            }
            content += "> Tj ET\n";
        }
        const int contents = pdf.newObject(), pageObject = pdf.newObject();
        pdf.writeObject(contents, "<<", &content, true);
        pdf.writeObject(pageObject,
                        "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /MediaBox [0 0 612 792] "
                        "/Contents " +
                            QByteArray::number(contents) + " 0 R >>",
                        nullptr, false);
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    QByteArray fonts;
    for (const auto& [family, font] : byFamily) {
        font.first->write(
            font.second, [&] { return pdf.newObject(); },
            [&](int n, const QByteArray& dictionary, const QByteArray* stream, bool compress) {
                pdf.writeObject(n, dictionary, stream, compress);
            });
        fonts += " /F" + QByteArray::number(font.second) + ' ' + QByteArray::number(font.second) +
                 " 0 R";
    }
    pdf.finish(fonts, kids, pages.size());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf.out);
    file.close();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

struct JobFigures {
    double seconds = 0;
    double peakMb = 0;
    double cpuSeconds = 0;  // user and system time: what a busy machine's waits leave out
};

// A process started from this one takes this one's peak resident memory as its own starting
// peak (the kernel carries it over at exec). So the job is started by a small helper, this
// program run afresh with --job-helper, which forks the job and reports the job's own figures:
// its time from start to exit, its peak resident memory and its processor time.
int jobHelper(char** argv) {
    const char* figuresFile = argv[0];
    char** job = argv + 1;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        // What the job prints (--version its version) would only break up the tables.
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            close(nowhere);
        }
        execv(job[0], job);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    if (FILE* f = std::fopen(figuresFile, "w")) {
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::fprintf(f, "%.9f %ld %.6f\n", seconds, usage.ru_maxrss, cpu);
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs the program with the arguments; it must end with the status expected.
JobFigures runJob(const std::string& binary, const QStringList& jobArgs, const QString& figuresFile,
                  int expectedStatus = 0) {
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string figures = figuresFile.toStdString();
    std::vector<std::string> args = {self, "--job-helper", figures, binary};
    for (const QString& a : jobArgs) {
        args.push_back(a.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", binary.c_str());
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) {
        std::fprintf(stderr, "%s: the job failed (status %d)\n", binary.c_str(), status);
        std::exit(1);
    }
    JobFigures f;
    long peakKb = 0;
    FILE* in = std::fopen(figures.c_str(), "r");
    if (in == nullptr || std::fscanf(in, "%lf %ld %lf", &f.seconds, &peakKb, &f.cpuSeconds) != 3) {
        std::fprintf(stderr, "the job's figures are missing\n");
        std::exit(1);
    }
    std::fclose(in);
    f.peakMb = static_cast<double>(peakKb) / 1024.0;
    return f;
}

// Many invoices in one run against one run each: count invoices of n source lines, written
// into one PDF by one process (--invoices), and the same invoices one process each (--invoice).
// The one run is timed runs times (median); the single runs are each timed once.
int batchBench(const QStringList& engines, const std::string& binary, int count, int n, int runs,
               int singles) {
    QTemporaryDir work;
    std::printf("%-10s %6s %6s | %10s %12s | %12s %12s | %6s\n", "engine", "count", "lines",
                "batch s", "batch ms/inv", "single ms", "single s all", "ratio");
    for (const QString& engine : engines) {
        const Database db = engine == QLatin1String("sqlite") ? makeSqlite(work.path(), n, count)
                                                              : makePostgres(n, count);
        QFile list(QDir(work.path()).filePath(QStringLiteral("list.txt")));
        if (!list.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the invoice list\n");
            return 1;
        }
        QStringList numbers;
        for (int i = 0; i < count; ++i) {
            numbers << QString::number(8000001 + i);
            list.write(numbers.last().toUtf8() + "\n");
        }
        list.close();
        const QString figures = QDir(work.path()).filePath(QStringLiteral("job.figures"));
        const QString words = QStringLiteral("SAY TOTAL");
        std::vector<double> batch;
        for (int run = 0; run < runs; ++run) {
            std::fprintf(stderr, "%s: batch run %d of %d\n", engine.toLatin1().constData(), run + 1,
                         runs);
            batch.push_back(runJob(binary,
                                   {"--connection", db.connectionString, "--invoices",
                                    list.fileName(), "--words", words, "--pdf",
                                    QDir(work.path()).filePath(QStringLiteral("batch.pdf"))},
                                   figures)
                                .seconds);
        }
        std::vector<double> single;
        const int taken = std::max(1, std::min(count, singles));
        std::fprintf(stderr, "%s: %d single runs\n", engine.toLatin1().constData(), taken);
        for (int i = 0; i < taken; ++i) {
            // Spread over the whole list.
            const QString& number = numbers[static_cast<qsizetype>(i) * count / taken];
            single.push_back(
                runJob(binary,
                       {"--connection", db.connectionString, "--invoice", number, "--words", words,
                        "--pdf", QDir(work.path()).filePath(QStringLiteral("single.pdf"))},
                       figures)
                    .seconds);
        }
        const double b = medianOf(batch);
        double all = 0;
        for (const double one : single) {
            all += one;
        }
        const double perSingle = all / static_cast<double>(single.size());
        std::printf("%-10s %6d %6d | %10.2f %12.2f | %12.2f %12.2f | %6.3f\n",
                    engine.toLatin1().constData(), count, n, b, b / count * 1e3, perSingle * 1e3,
                    perSingle * count, b / count / perSingle);
        std::fflush(stdout);
        if (db.drop) {
            db.drop();
        }
    }
    return 0;
}

// The median of the runs' own ratios a[i] / b[i]: a stage and its floor run back to back, so
// that a slow spell of the machine weighs on both alike.
double ratioOf(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i) {
        ratios.push_back(a[i] / b[i]);
    }
    return medianOf(ratios);
}

// The data stage on PostgreSQL with a round trip made longer by `rttMs`: through a delaying
// proxy on the loopback (half the time each way), against the same stage straight to the
// server (which stands for the server's own time) and against the pipelined floor through the
// same proxy. Each added round trip costs rttMs, so (through proxy - straight) / rttMs counts
// the round trips the stage waits for.
int latencyBench(const std::vector<int>& sizes, int runs, double rttMs) {
    const int serverPort = std::atoi(env("INVOICE_PG_PORT").c_str());
    DelayProxy proxy(serverPort, std::chrono::microseconds(static_cast<long>(rttMs * 500)));
    if (proxy.port() == 0) {
        std::fprintf(stderr, "the delaying proxy cannot start\n");
        return 1;
    }
    std::printf("\nPostgreSQL with %.2f ms added to each round trip (a delaying proxy):\n", rttMs);
    std::printf("%-10s %6s %6s | %9s %9s | %9s %9s %6s | %8s %8s %8s\n", "engine", "n", "orders",
                "data ms", "floor ms", "+rtt ms", "floor ms", "ratio", "trips", "floor", "k + 2");
    for (int n : sizes) {
        const Database db = makePostgres(n);
        QString proxied = db.connectionString;
        proxied.replace(QStringLiteral(":%1;").arg(serverPort),
                        QStringLiteral(":%1;").arg(proxy.port()));
        std::vector<double> direct, directFloor, delayed, delayedFloor;
        for (int run = 0; run < runs; ++run) {
            std::fprintf(stderr, "postgresql +%.2f ms: %d lines, run %d of %d\n", rttMs, n, run + 1,
                         runs);
            for (const bool viaProxy : {false, true}) {
                InvoiceSource source(viaProxy ? proxied : db.connectionString);
                source.openConnection();
                QStringList statements;
                MemoryTable table = makeInvoiceLineTable();
                Totals totals;
                const double seconds = warmedDataStage(source, n, table, totals, statements);
                if (seconds < 0) {
                    return 1;
                }
                const double floor = rawStatements(source.ADOConnection2, statements);
                (viaProxy ? delayed : direct).push_back(seconds);
                (viaProxy ? delayedFloor : directFloor).push_back(floor);
            }
        }
        const double d = medianOf(direct), df = medianOf(directFloor);
        const double p = medianOf(delayed), pf = medianOf(delayedFloor);
        const int orders = (n + 3) / 4;
        std::printf("%-10s %6d %6d | %9.2f %9.2f | %9.2f %9.2f %6.2f | %8.1f %8.1f %8d\n",
                    "postgresql", n, orders, d * 1e3, df * 1e3, p * 1e3, pf * 1e3,
                    ratioOf(delayed, delayedFloor), (p - d) * 1e3 / rttMs, (pf - df) * 1e3 / rttMs,
                    orders + 2);
        std::fflush(stdout);
        if (db.drop) {
            db.drop();
        }
    }
    return 0;
}

// The figures the benchmark has goals for, as far as they were measured; each goal is a
// ratio not to exceed.
constexpr double kStartupGoal = 1.0;  // a one-line invoice to PDF / the bare Qt floor
const std::map<int, double> kReportlabGoals = {{10, 0.15}, {1000, 0.18}, {10000, 0.25}};
constexpr int kPdfSizeLines = 10000;
constexpr double kPdfSizeGoal = 1.0;   // our PDF's size / ReportLab's
constexpr double kPdfStageGoal = 2.0;  // the report stage / its raw content-stream floor
struct Targets {
    std::optional<double> startup;
    std::optional<double> pdfStage;  // at the largest size on SQLite
    int pdfStageLines = 0;
    std::map<int, double> reportlab;  // the time ratio by invoice size
    std::optional<double> pdfSize;
};

// A command as a shell takes it, for the reader to run it again.
std::string shellCommand(const std::string& program, const QStringList& args) {
    std::string line = program;
    for (const QString& a : args) {
        const std::string arg = a.toStdString();
        const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=:,+@", c);
        });
        line += ' ';
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (const char c : arg) {
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += '\'';
    }
    return line;
}

// Start-up: the program's --version, a headless run that finds no invoice (it connects, finds
// nothing and exits), a one-line invoice to a PDF, and the bare Qt floor (application, the
// report's fonts, a QPdfWriter), run in turn. The goal is the one-line invoice's ratio to the
// floor.
void startupBench(const std::string& binary, const QString& work, int runs, Targets& targets) {
    const Database noLines = makeSqlite(work, 10);
    const Database oneLine = makeSqlite(work, 1);
    const QString figures = QDir(work).filePath(QStringLiteral("startup.figures"));
    const QStringList noDataArgs = {
        QStringLiteral("--connection"), noLines.connectionString,
        QStringLiteral("--invoice"),    QStringLiteral("1234567"),
        QStringLiteral("--pdf"),        QDir(work).filePath(QStringLiteral("nodata.pdf"))};
    const QStringList oneLineArgs = {
        QStringLiteral("--connection"), oneLine.connectionString,
        QStringLiteral("--invoice"),    QStringLiteral("8000001"),
        QStringLiteral("--words"),      QStringLiteral("SAY TOTAL"),
        QStringLiteral("--pdf"),        QDir(work).filePath(QStringLiteral("oneline.pdf"))};
    std::vector<double> version, noData, one, floor;
    for (int run = 0; run < runs + 1; ++run) {  // the first run only warms the caches
        const double v = runJob(binary, {"--version"}, figures).seconds;
        const double n = runJob(binary, noDataArgs, figures, ExitNoData).seconds;
        const double o = runJob(binary, oneLineArgs, figures).seconds;
        const double f = runJob(STARTUP_FLOOR, {}, figures).seconds;
        if (run > 0) {
            version.push_back(v);
            noData.push_back(n);
            one.push_back(o);
            floor.push_back(f);
        }
    }
    const double ratio = ratioOf(one, floor);
    std::printf(
        "\nStart-up, %d runs in turn (the goal: a one-line invoice to a PDF within %.2f "
        "times the floor):\n",
        runs, kStartupGoal);
    std::printf("  one line: %s\n  floor:    %s\n", shellCommand(binary, oneLineArgs).c_str(),
                STARTUP_FLOOR);
    std::printf("%12s %12s %12s %12s %8s %8s\n", "--version ms", "no-data ms", "1 line ms",
                "floor ms", "ratio", "goal");
    std::printf("%12.1f %12.1f %12.1f %12.1f %8.2f %8.2f\n", medianOf(version) * 1e3,
                medianOf(noData) * 1e3, medianOf(one) * 1e3, medianOf(floor) * 1e3, ratio,
                kStartupGoal);
    std::fflush(stdout);
    targets.startup = ratio;
}

// The whole job against a Python ReportLab script that runs the same statements on the same
// SQLite file (in one transaction) and writes the same texts on Letter pages of 66 lines. The
// goals: the ratio of the times at each size, and at 10,000 lines a PDF no larger than the
// script's.
void reportlabBench(const std::string& binary, const QString& work, const std::vector<int>& sizes,
                    int runs, Targets& targets) {
    const QString script = QStringLiteral(REPORTLAB_SCRIPT);
    if (std::system("/usr/bin/python3 -c 'import reportlab' 2>/dev/null") != 0) {
        std::printf("\nReportLab: not installed (Debian package python3-reportlab); skipped\n");
        return;
    }
    const QString oursPdf = QDir(work).filePath(QStringLiteral("ours.pdf"));
    const QString theirsPdf = QDir(work).filePath(QStringLiteral("theirs.pdf"));
    const auto oursArgs = [&](const Database& db) {
        return QStringList{QStringLiteral("--connection"), db.connectionString,
                           QStringLiteral("--invoice"),    QStringLiteral("8000001"),
                           QStringLiteral("--words"),      QStringLiteral("SAY TOTAL"),
                           QStringLiteral("--pdf"),        oursPdf};
    };
    const auto theirsArgs = [&](const Database& db) {
        return QStringList{script, db.connectionString.section(QStringLiteral("Data Source="), 1),
                           QStringLiteral("8000001"), QStringLiteral("SAY TOTAL"), theirsPdf};
    };
    std::printf("\nThe whole job against a Python ReportLab script (SQLite), %d runs in turn:\n",
                runs);
    std::vector<Database> databases;
    for (int n : sizes) {
        databases.push_back(makeSqlite(work, n));
    }
    std::printf("  ours:   %s\n  theirs: %s\n",
                shellCommand(binary, oursArgs(databases.front())).c_str(),
                shellCommand("/usr/bin/python3", theirsArgs(databases.front())).c_str());
    std::printf("%-10s %6s | %9s %9s %6s %6s | %9s %9s | %9s %9s %6s | %8s %8s\n", "engine", "n",
                "job ms", "rl ms", "ratio", "goal", "job us/l", "rl us/l", "job cpu", "rl cpu",
                "ratio", "PDF KB", "rl KB");
    const QString figures = QDir(work).filePath(QStringLiteral("reportlab.figures"));
    for (size_t size = 0; size < sizes.size(); ++size) {
        const int n = sizes[size];
        const Database& db = databases[size];
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        for (int run = 0; run < runs + 1; ++run) {
            std::fprintf(stderr, "reportlab: %d lines, run %d of %d\n", n, run + 1, runs + 1);
            const JobFigures o = runJob(binary, oursArgs(db), figures);
            const JobFigures t = runJob("/usr/bin/python3", theirsArgs(db), figures);
            if (run > 0) {
                ours.push_back(o.seconds);
                theirs.push_back(t.seconds);
                oursCpu.push_back(o.cpuSeconds);
                theirsCpu.push_back(t.cpuSeconds);
            }
        }
        const double o = medianOf(ours), t = medianOf(theirs);
        const double ratio = ratioOf(ours, theirs);
        const auto goal = kReportlabGoals.find(n);
        const double oursKb = static_cast<double>(QFileInfo(oursPdf).size()) / 1024;
        const double theirsKb = static_cast<double>(QFileInfo(theirsPdf).size()) / 1024;
        std::printf(
            "%-10s %6d | %9.1f %9.1f %6.2f %6s | %9.1f %9.1f | %9.1f %9.1f %6.2f | %8.1f "
            "%8.1f\n",
            "sqlite", n, o * 1e3, t * 1e3, ratio,
            goal == kReportlabGoals.end() ? "-" : QByteArray::number(goal->second, 'f', 2).data(),
            o / n * 1e6, t / n * 1e6, medianOf(oursCpu) * 1e3, medianOf(theirsCpu) * 1e3,
            ratioOf(oursCpu, theirsCpu), oursKb, theirsKb);
        std::fflush(stdout);
        targets.reportlab[n] = ratio;
        if (n == kPdfSizeLines) {
            targets.pdfSize = oursKb / theirsKb;
        }
    }
}

// 10000 as "10,000".
std::string grouped(int n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

// Each figure with a goal beside its goal.
void printTargets(const Targets& targets, const std::string& command) {
    std::printf("\nTargets (%s):\n", command.c_str());
    std::printf("%-52s %8s %8s  %s\n", "figure", "value", "goal", "");
    const auto row = [](const std::string& figure, std::optional<double> value, double goal) {
        if (value) {
            std::printf("%-52s %8.2f %8.2f  %s\n", figure.c_str(), *value, goal,
                        *value <= goal ? "met" : "not met");
        } else {
            std::printf("%-52s %8s %8.2f  %s\n", figure.c_str(), "-", goal, "not measured");
        }
    };
    row("start-up: one-line invoice to PDF / bare Qt floor", targets.startup, kStartupGoal);
    for (const auto& [n, goal] : kReportlabGoals) {
        const auto measured = targets.reportlab.find(n);
        row("whole job / ReportLab, " + grouped(n) + " lines",
            measured == targets.reportlab.end() ? std::nullopt
                                                : std::optional<double>(measured->second),
            goal);
    }
    row("PDF size / ReportLab's, " + grouped(kPdfSizeLines) + " lines", targets.pdfSize,
        kPdfSizeGoal);
    row("PDF stage / raw content-stream floor" +
            (targets.pdfStageLines > 0 ? ", " + grouped(targets.pdfStageLines) + " lines"
                                       : std::string()),
        targets.pdfStage, kPdfStageGoal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--job-helper") == 0) {
        return jobHelper(argv + 2);  // before anything else grows this process
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The program's modules (PostgreSQL's backend) are beside the program, not beside this one.
    invoice::addModuleFolder(QStringLiteral(INVOICE_MODULE_DIR));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"sizes", "Invoice sizes in source lines.", "LIST", "10,100,1000,10000"});
    parser.addOption({"runs", "Runs of each measurement (the median is shown).", "N", "5"});
    parser.addOption({"engines", "sqlite and/or postgresql.", "LIST", "sqlite,postgresql"});
    parser.addOption({"binary", "The invoice program.", "PATH", QStringLiteral(INVOICE_BINARY)});
    parser.addOption({"batch",
                      "Instead: N invoices of --sizes' first size (default 10) in one run "
                      "against one run each.",
                      "N"});
    parser.addOption({"singles",
                      "With --batch: how many single runs to time, spread over the invoices "
                      "(default all).",
                      "N"});
    parser.addOption({"latency-ms",
                      "The round trip added on PostgreSQL by the delaying proxy (0: none).", "MS",
                      "1"});
    parser.addOption(
        {"latency-sizes", "Invoice sizes timed through the proxy.", "LIST", "100,10000"});
    parser.addOption({"startup-runs", "Runs of the start-up figures (0: none).", "N", "21"});
    parser.addOption({"reportlab-sizes",
                      "Invoice sizes of the ReportLab comparison (SQLite; 0: none).", "LIST",
                      "10,1000,10000"});
    parser.addOption(
        {"keep", "Keep the folder of the bench databases and PDFs, and say where it is."});
    parser.process(app);
    // The command as given, for the table of targets.
    const std::string invocation =
        shellCommand(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString(),
                     app.arguments().mid(1));
    const int runs = std::max(1, parser.value("runs").toInt());
    const auto sizesOf = [&](const char* option) {
        std::vector<int> list;
        for (const QString& s : parser.value(QLatin1String(option)).split(u',')) {
            if (s.toInt() > 0) {
                list.push_back(s.toInt());
            }
        }
        return list;
    };
    const std::vector<int> sizes = sizesOf("sizes");
    QStringList engines = parser.value("engines").split(u',');
    if (engines.contains(QStringLiteral("postgresql")) && env("INVOICE_PG_PORT").empty()) {
        std::fprintf(stderr,
                     "no test PostgreSQL server: PostgreSQL skipped "
                     "(run under scripts/with-pg.sh)\n");
        engines.removeAll(QStringLiteral("postgresql"));
    }
    const std::string binary = parser.value("binary").toStdString();
    if (parser.isSet("batch")) {
        const int count = std::max(1, parser.value("batch").toInt());
        return batchBench(engines, binary, count, parser.isSet("sizes") ? sizes.front() : 10,
                          parser.isSet("runs") ? runs : 3,
                          parser.isSet("singles") ? parser.value("singles").toInt() : count);
    }
    QTemporaryDir work;
    if (parser.isSet("keep")) {
        work.setAutoRemove(false);
        std::fprintf(stderr, "bench files kept in %s\n", qPrintable(work.path()));
    }

    std::printf("%-10s %6s | %9s %9s %6s | %9s %9s %6s | %8s %8s | %8s %8s\n", "engine", "n",
                "data ms", "floor ms", "ratio", "report ms", "floor ms", "ratio", "data us/l",
                "rep us/l", "job ms", "peak MB");
    Targets targets;
    for (const QString& engine : engines) {
        // Every run goes through all sizes in turn, so that a slow spell of the machine touches
        // each size alike and the times per line compare across sizes.
        struct Figures {
            Database db;
            std::vector<double> data, dataFloor, report, reportFloor, job, peak, waitingFloor;
            std::vector<double> rawFloor;
        };
        std::vector<Figures> figures;
        for (int n : sizes) {
            figures.push_back(
                {engine == QLatin1String("sqlite") ? makeSqlite(work.path(), n) : makePostgres(n),
                 {},
                 {},
                 {},
                 {},
                 {},
                 {},
                 {},
                 {}});
        }
        for (int run = 0; run < runs; ++run) {
            std::fprintf(stderr, "%s: run %d of %d\n", engine.toLatin1().constData(), run + 1,
                         runs);
            for (size_t size = 0; size < sizes.size(); ++size) {
                const int n = sizes[size];
                auto& [db, data, dataFloor, report, reportFloor, job, peak, waitingFloor,
                       rawFloor] = figures[size];
                // 1. The data stage through our layers, on one connection.
                InvoiceSource source(db.connectionString);
                source.openConnection();
                QStringList statements;
                MemoryTable table = makeInvoiceLineTable();
                Totals totals;
                const double seconds = warmedDataStage(source, n, table, totals, statements);
                if (seconds < 0) {
                    return 1;
                }
                data.push_back(seconds);
                // 2. Its floor (on PostgreSQL also the one that waits where a Print must).
                dataFloor.push_back(rawStatements(source.ADOConnection2, statements));
                if (engine == QLatin1String("postgresql")) {
                    waitingFloor.push_back(rawStatements(source.ADOConnection2, statements, true));
                }
                // 3. The report stage through our engine: the filling and every page, once
                // untimed, then timed.
                const QString pdf = QDir(work.path()).filePath(QStringLiteral("report.pdf"));
                ReportContent filling[2];  // both gone only after the timing
                for (int pass = 0; pass < 2; ++pass) {
                    QElapsedTimer timer;
                    timer.start();
                    ReportContent& filled = filling[pass];
                    filled.table = table;
                    filled.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("SAY TOTAL"));
                    filled.captions.insert(QStringLiteral("QRLabel16"),
                                           numberText(totals.quantity) + QStringLiteral(" PCS"));
                    filled.captions.insert(
                        QStringLiteral("QRLabel17"),
                        QStringLiteral("USD ") + numberText(centsToAmount(totals.amountCents)));
                    writePdf(QuickRep1(), filled, pdf);
                    if (pass == 1) {
                        report.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
                    }
                }
                const ReportContent* content = &filling[1];
                // 4. Its floor: the same pages laid out beforehand, only drawn (once untimed).
                std::vector<PageDrawing> pages;
                {
                    QBuffer scratch;
                    scratch.open(QIODevice::WriteOnly);
                    std::unique_ptr<QPdfWriter> metrics(newWriter(&scratch));
                    for (const PageLayout& page :
                         paginate(QuickRep1(), content->table.recordCount())) {
                        pages.push_back(layoutPage(QuickRep1(), *content, page, metrics.get()));
                    }
                }
                const QString floorPdf = QDir(work.path()).filePath(QStringLiteral("floor.pdf"));
                drawOnly(pages, content->QRImage1, floorPdf);
                reportFloor.push_back(drawOnly(pages, content->QRImage1, floorPdf));
                // 4b. The raw content-stream floor of the same pages (once untimed).
                const QString rawPdf = QDir(work.path()).filePath(QStringLiteral("raw.pdf"));
                rawContentFloor(pages, rawPdf);
                rawFloor.push_back(rawContentFloor(pages, rawPdf));
                // 5. The whole job.
                const JobFigures f =
                    runJob(binary,
                           {"--connection", db.connectionString, "--invoice", "8000001", "--pdf",
                            QDir(work.path()).filePath(QStringLiteral("job.pdf"))},
                           QDir(work.path()).filePath(QStringLiteral("job.figures")));
                job.push_back(f.seconds);
                peak.push_back(f.peakMb);
            }
        }
        for (size_t size = 0; size < sizes.size(); ++size) {
            const int n = sizes[size];
            const auto& [db, data, dataFloor, report, reportFloor, job, peak, waitingFloor,
                         rawFloor] = figures[size];
            const double d = medianOf(data), df = medianOf(dataFloor);
            const double r = medianOf(report), rf = medianOf(reportFloor);
            std::printf(
                "%-10s %6d | %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f | %8.1f %8.1f | %8.1f %8.1f\n",
                engine.toLatin1().constData(), n, d * 1e3, df * 1e3, ratioOf(data, dataFloor),
                r * 1e3, rf * 1e3, ratioOf(report, reportFloor), d / n * 1e6, r / n * 1e6,
                medianOf(job) * 1e3, *std::max_element(peak.begin(), peak.end()));
            std::printf(
                "%-10s %6d |                          | %9.2f %9.2f %6.2f   (the raw "
                "content-stream floor)\n",
                "  raw PDF", n, r * 1e3, medianOf(rawFloor) * 1e3, ratioOf(report, rawFloor));
            if (engine == QLatin1String("sqlite") && n >= targets.pdfStageLines) {
                targets.pdfStage = ratioOf(report, rawFloor);
                targets.pdfStageLines = n;
            }
            if (!waitingFloor.empty()) {
                std::printf(
                    "%-10s %6d | %9.2f %9.2f %6.2f   (the floor that waits once per new "
                    "reference)\n",
                    "  waiting", n, d * 1e3, medianOf(waitingFloor) * 1e3,
                    ratioOf(data, waitingFloor));
            }
            std::fflush(stdout);
            if (db.drop) {
                db.drop();
            }
        }
    }
    const double rttMs = parser.value("latency-ms").toDouble();
    if (rttMs > 0 && engines.contains(QStringLiteral("postgresql"))) {
        if (const int status = latencyBench(sizesOf("latency-sizes"), runs, rttMs)) {
            return status;
        }
    }
    if (const int startupRuns = parser.value("startup-runs").toInt(); startupRuns > 0) {
        startupBench(binary, work.path(), startupRuns, targets);
    }
    if (engines.contains(QStringLiteral("sqlite")) && !sizesOf("reportlab-sizes").empty()) {
        reportlabBench(binary, work.path(), sizesOf("reportlab-sizes"), runs, targets);
    }
    printTargets(targets, invocation);
    return 0;
}
