// Writes the page file of one invoice, as the preview's Save Pages does, for the tests of the
// installed program (a saved file opened by its type). Not a test itself.
//   make_page_file CONNECTION NUMBER FILE.ipf
#include <QGuiApplication>
#include <cstdio>

#include "consolidation.h"
#include "error.h"
#include "invoicesource.h"
#include "pagefile.h"
#include "printcommand.h"

using namespace invoice;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fputs("usage: make_page_file CONNECTION NUMBER FILE.ipf\n", stderr);
        return 64;
    }
    try {
        InvoiceSource source(args[1]);
        MemoryTable table = makeInvoiceLineTable();
        const auto content = buildInvoice(source, table, {args[2], {}, {}});
        if (!content) {
            std::fputs("make_page_file: the invoice has no lines\n", stderr);
            return 2;
        }
        savePageFile(args[3], *content);
    } catch (const Error& e) {
        std::fprintf(stderr, "make_page_file: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
