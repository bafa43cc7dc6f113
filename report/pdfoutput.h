#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "content.h"
#include "definition.h"
#include "findings.h"
#include "layout.h"
#include "outputfile.h"

namespace invoice {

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
// One page laid out as the PDF draws it, as layOutPdf lays it out (a printed sheet is the PDF's
// page).
PageDrawing layOutPdfPage(const ReportDef& report, const ReportContent& content,
                          const PageLayout& page);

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
