// The print system's jobs through Qt's printer alone, for a build without CUPS: the sheets are
// drawn on the printer when the job is sent, so that a print given up on the way sends nothing.

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <vector>

#include "error.h"
#include "pagesetup.h"
#include "printsystem.h"

namespace invoice {
namespace {

// The texts of printing.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::PrintJob)
};

// Puts the printer on the job's sheet, full page and portrait, under the job's name while it
// lives; the printer's own page layout and name come back afterwards.
class PrinterOnSheet {
  public:
    PrinterOnSheet(QPrinter& printer, const PrintSheet& sheet, const QString& title)
        : printer_(printer),
          layout_(printer.pageLayout()),
          fullPage_(printer.fullPage()),
          docName_(printer.docName()) {
        printer_.setFullPage(true);
        printer_.setDocName(title);
        // On another paper the page is placed by the sheet's fit: its margins do not count.
        const bool onSheet = sheet.letter ? setReportPage(printer_)
                                          : printer_.setPageSize(sheet.paper) &&
                                                printer_.setPageOrientation(QPageLayout::Portrait);
        if (!onSheet) {
            restore();
            throw Error(Text::tr("The print cannot be made on %1 paper").arg(sheet.paper.name()));
        }
    }
    ~PrinterOnSheet() { restore(); }
    PrinterOnSheet(const PrinterOnSheet&) = delete;
    PrinterOnSheet& operator=(const PrinterOnSheet&) = delete;

  private:
    void restore() {
        printer_.setFullPage(fullPage_);
        // A printer may refuse the whole layout and take it part by part (setReportPage).
        if (!printer_.setPageLayout(layout_)) {
            printer_.setPageSize(layout_.pageSize());
            printer_.setPageOrientation(layout_.orientation());
            printer_.setPageMargins(layout_.margins(), layout_.units());
        }
        printer_.setDocName(docName_);
    }

    QPrinter& printer_;
    QPageLayout layout_;
    bool fullPage_;
    QString docName_;
};

class QPrinterJob final : public SheetOutput {
  public:
    QPrinterJob(QPrinter& printer, const PrintSheet& sheet, const QString& title)
        : printer_(printer), sheet_(sheet), title_(title) {}

    void addSheet(const Draw& draw) override { sheets_.push_back(draw); }

    int send() override {
        const PrinterOnSheet onSheet(printer_, sheet_, title_);
        QPainter painter;
        if (!painter.begin(&printer_)) {
            throw Error(Text::tr("The printer %1 cannot be used").arg(printer_.printerName()));
        }
        try {
            for (size_t i = 0; i < sheets_.size(); ++i) {
                if (i > 0 && !printer_.newPage()) {
                    throw Error(Text::tr("A new page could not be started on the printer"));
                }
                painter.save();
                painter.setTransform(sheet_.fit.transform(printer_.resolution()));
                sheets_[i](painter);
                painter.restore();
            }
        } catch (...) {
            printer_.abort();  // where the print system lets the job be taken back
            throw;
        }
        if (!painter.end()) {
            throw Error(Text::tr("The printer could not complete the print"));
        }
        return 0;  // Qt's printer tells no job number
    }

  private:
    QPrinter& printer_;
    PrintSheet sheet_;
    QString title_;
    std::vector<Draw> sheets_;
};

}  // namespace

std::unique_ptr<SheetOutput> newQPrinterJob(QPrinter& printer, const PrintSheet& sheet,
                                            const QString& title) {
    return std::make_unique<QPrinterJob>(printer, sheet, title);
}

}  // namespace invoice
