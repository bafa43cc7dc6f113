// An invoice of ten thousand source lines: printed to PDF, previewed and exported whole, with
// the right totals.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "consolidation.h"
#include "fixturedb.h"
#include "invoicesource.h"
#include "previewwindow.h"
#include "printcommand.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::FixtureDb;

namespace {

int pdfPages(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.waitForFinished(60000));
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(LargeInvoice, TenThousandSourceLines) {
    // Groups of four neighbours share their order and merge: 2,500 invoice lines of 8 pieces at
    // 1.25, so 20,000 pieces and USD 25,000.
    std::string sql = testing_support::schemaSql() + "BEGIN;\n";
    sql += "INSERT INTO SP_MAS VALUES (1, 'CINV', 8, 6070054, 'Remark', NULL, NULL);\n";
    for (int g = 0; g < 2500; ++g) {
        const std::string pk = std::to_string(10000 + g);
        sql += "INSERT INTO SP_MAS VALUES (" + pk + ", 'CORD', 8, " + pk + ", NULL, 'PO-" + pk +
               "', 'O" + pk + "');\nINSERT INTO QD_SO_PRICE VALUES ('O" + pk +
               "', 1.25, 'A1', 'A2', 'A3', 'USD');\n";
    }
    for (int i = 0; i < 10000; ++i) {
        char stk[16];
        std::snprintf(stk, sizeof stk, "S%05d", i);
        sql +=
            "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, 6070054, '2006-07-05 00:00:00', 'N', "
            "'D1', 'D2', 'D3', '" +
            std::string(stk) + "', 'YK-" + std::to_string(i / 4) + "', 2, 'T', " +
            std::to_string(10000 + i / 4) + ");\n";
    }
    sql += "COMMIT;\n";
    FixtureDb db(Engine::SQLite, sql);
    InvoiceSource source(db.connectionString());
    MemoryTable table = makeInvoiceLineTable();
    const auto content =
        buildInvoice(source, table, {QStringLiteral("6070054"), QStringLiteral("WORDS"), {}});
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->table.recordCount(), 2500);
    EXPECT_EQ(content->captions.value(QStringLiteral("QRLabel16")), QStringLiteral("20000 PCS"));
    EXPECT_EQ(content->captions.value(QStringLiteral("QRLabel17")), QStringLiteral("USD 25000"));

    // 2,500 rows: 113 full pages, 14 rows on page 114, the summary alone on page 115.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("large.pdf"));
    writePdf(QuickRep1(), *content, pdf);
    EXPECT_EQ(pdfPages(pdf), 115);

    PreviewWindow preview(*content);
    preview.show();
    for (int i = 0; i < 6000 && !preview.generationFinished(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_TRUE(preview.generationFinished());
    EXPECT_EQ(preview.pageCount(), 115);
    const QString exported = dir.filePath(QStringLiteral("exported.pdf"));
    preview.exportPdf(exported);
    EXPECT_EQ(pdfPages(exported), 115);
}

}  // namespace
