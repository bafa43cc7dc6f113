#pragma once

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "consolidation.h"
#include "definition.h"
#include "findings.h"
#include "memorytable.h"
#include "outputfile.h"
#include "picture.h"

class QPainter;
class QPagedPaintDevice;
class QPaintDevice;

namespace invoice {

// Everything one run of the report prints: the invoice lines and the free elements. The
// preview keeps its own copy, so nothing done on the main window afterwards reaches it.
struct ReportContent {
    QString invoiceNumber;  // as typed; names the window, the PDF and the print job
    MemoryTable table = makeInvoiceLineTable();
    QHash<QString, QString> captions;  // captions of free text elements, by element name
    Picture QRImage1;
    // The rows whose amount was made from another quantity than the whole number they print,
    // with that quantity; the pre-print check tells them.
    std::map<int, double> amountQuantities;
    // The texts of the invoice lines that the table's field sizes cut; the pre-print check
    // tells the ones a page prints.
    TextCuts textCuts;
};

// A band printed on a page: its top from the sheet's top edge and the row it shows
// (-1: no row, its data-bound texts are blank).
struct BandPlacement {
    const BandDef* band = nullptr;
    double topMm = 0;
    int row = -1;
};
using PageLayout = std::vector<BandPlacement>;

// The pages of a run over a table of rowCount rows: the page header on every page, one detail
// band a row, the summary after the last; a band that does not fit the space left starts a new
// page; an empty table prints one page with a blank detail row.
std::vector<PageLayout> paginate(const ReportDef& report, int rowCount);

// The display text of a field in a row: texts as stored, the integer quantity in digits, the
// price and the amount as number texts; an empty or missing field gives the empty text.
QString displayText(const MemoryTable& table, int row, const QString& field);

// One page as drawing operations on a device: every text already broken into lines and placed,
// in device coordinates. Laying out and drawing are apart so that the drawing itself is a plain
// loop of painter calls.
struct DrawOp {
    enum class Kind { FillWhite, Text, Line, Picture };
    Kind kind = Kind::FillWhite;
    QRectF rect{};  // FillWhite: the area; Text: its element's box; Picture: its clip box
    QPointF p1{};   // Text: the baseline's start; Line: one end; Picture: its top-left corner
    QPointF p2{};   // Line: the other end; Picture: its bottom-right corner
    int font = -1;  // Text: index into PageDrawing::fonts
    QString text{};
    const ElementDef* element = nullptr;  // Text, Picture: the element drawn
    int row = -1;                         // Text, Picture: the row its band shows
};
struct PageDrawing {
    std::vector<QFont> fonts;
    std::vector<DrawOp> ops;
    std::vector<Finding> findings;  // what the page loses; their page numbers are not set
};
// Lines are broken and numbers sized alike on every device (with the fonts as drawn on the PDF
// and on printers); the device gives the positions.
PageDrawing layoutPage(const ReportDef& report, const ReportContent& content,
                       const PageLayout& page, const QPaintDevice* device);

// The total of the invoice in cents: the amounts of its lines added up, each to the cent (the
// total amount printed is their sum). Nothing when an amount is no number of cents.
std::optional<qint64> invoiceTotalCents(const MemoryTable& table);

// The pre-print check: lays out every page and returns what they lose (texts cut by their
// boxes, numbers drawn smaller than their font, characters without a glyph, a clipped picture,
// empty amount in words) and an amount in words that reads another amount than the total or
// cannot be read, in page order. The same as the pages of the preview, the PDF and the
// printer find.
std::vector<Finding> checkReport(const ReportDef& report, const ReportContent& content);
void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture);

// Draws one page on any device (printer, PDF, preview image). The painter's origin must be the
// sheet's top-left corner.
void paintPage(QPainter& painter, const ReportDef& report, const ReportContent& content,
               const PageLayout& page);

// Draws every page on a paged device (a PDF writer or a printer), starting a new page between
// them. The device must already be on the report's page (setReportPage).
void paintReport(QPagedPaintDevice& device, const ReportDef& report, const ReportContent& content);

// The title of a PDF that holds the invoices first to last.
QString combinedPdfTitle(const QString& first, const QString& last);

// An invoice laid out as its PDF draws it: every page's drawing, and what the pages lose (the
// findings of checkReport, with their page numbers). Laid out once, an invoice is checked and
// then drawn from these drawings.
struct PdfLayout {
    std::vector<PageDrawing> pages;
    std::vector<Finding> findings;
};
PdfLayout layOutPdf(const ReportDef& report, const ReportContent& content);

// How a PDF is made.
struct PdfOptions {
    QString title;  // the document's title; empty: "Invoice NUMBER", or "Invoices FIRST – LAST"
                    // of the invoices in (PDF/A: of the first invoice only)
    bool pdfA = false;  // PDF/A-1b for the archive: fonts embedded, XMP metadata with the title,
                        // the sRGB colour profile as output intent
};

// A PDF being made in memory, one invoice after another, each from a new page with its own
// headers and summary. An invoice goes in whole: its content is complete before add() is
// called, and a failure while its pages are drawn leaves the document unusable (add() and
// finish() throw from then on), so that half an invoice never reaches a file.
class PdfOutput {
  public:
    PdfOutput(const ReportDef& report, PdfOptions options);
    ~PdfOutput();
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;

    // Draws every page of the invoice after the pages already there. Throws Error.
    void add(const ReportContent& content);
    // The same with the pages layOutPdf made of this content.
    void add(const ReportContent& content, PdfLayout layout);
    // How many invoices are in.
    int invoices() const;
    // Completes the document and gives its bytes. Throws Error.
    QByteArray finish();

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The report of one invoice as a PDF document, whole, with its document information: the
// title "Invoice NUMBER", the subject "Commercial invoice" (not in PDF/A), the creator "invoice
// VERSION" and the creation date. Throws Error.
QByteArray renderPdf(const ReportDef& report, const ReportContent& content,
                     const PdfOptions& options = {});

// Writes the report to a PDF file as writeOutputFile does (outputfile.h): the document is made
// whole first; a file of that name is replaced only by a complete one, a device or FIFO is
// written into, a folder is refused. Throws Error.
void writePdf(const ReportDef& report, const ReportContent& content, const QString& fileName,
              const PdfOptions& options = {});
// The same with the pages layOutPdf made of this content, to a name the user gave or the
// program made (outputfile.h).
void writePdf(const ReportDef& report, const ReportContent& content, PdfLayout layout,
              const QString& fileName, const PdfOptions& options = {},
              OutputName name = OutputName::Given);
// Writes several invoices into one PDF, each from a new page. Throws Error.
void writePdf(const ReportDef& report, const std::vector<const ReportContent*>& contents,
              const QString& fileName, const PdfOptions& options);

}  // namespace invoice
