#pragma once

// Where the sheets of a print go: a PDF file the user named, or one job of the print system.
// The print system is CUPS where the program is built with it (printsystem_cups.cpp): the job
// goes to it as one PDF file with its options. Without CUPS the sheets go through Qt's printer
// alone (printsystem_qprinter.cpp), as on a system whose printing Qt drives itself.

#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "layout.h"
#include "printjob.h"

class QIODevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace invoice {

// The sheets of one print, drawn in order and handed over as one whole. Destroyed before send(),
// it sends nothing and leaves nothing behind.
class SheetOutput {
  public:
    virtual ~SheetOutput() = default;

    // The report's page of one sheet: drawn, as at the painter's resolution, on the painter of
    // the sheet; and, where the program's own PDF writer can write the page (no marks picture),
    // laid out as the PDF lays it out (layOutPdfPage), for a print file of that writer.
    struct Draw {
        template <typename Paint,
                  typename = std::enable_if_t<!std::is_same_v<std::decay_t<Paint>, Draw> &&
                                              std::is_invocable_v<const Paint&, QPainter&>>>
        Draw(Paint paint, std::function<PageDrawing()> layOut = {})  // implicit: a painting alone
            : paint(std::move(paint)), layOut(std::move(layOut)) {}
        void operator()(QPainter& painter) const { paint(painter); }

        std::function<void(QPainter&)> paint;
        std::function<PageDrawing()> layOut;  // empty: only drawn with a painter
    };
    // Adds the next sheet: draw is called with the painter already set so that the report's page
    // lands on the sheet where the print's PrintSheet puts it, now or by send(). Throws Error.
    virtual void addSheet(const Draw& draw) = 0;
    // Hands the sheets over: writes the file, or sends the job. Returns the print system's job
    // number, 0 when there is none. Throws Error; then nothing has gone out.
    virtual int send() = 0;
};

// A job for printer, a printer of the print system, on sheet, named title in the queue: through
// CUPS in a build with it, else through Qt's printer. Throws Error.
std::unique_ptr<SheetOutput> newPrintSystemJob(QPrinter& printer, const PrintSheet& sheet,
                                               const QString& title);

// The job through Qt's printer alone: the sheets are kept until send() and then drawn on printer
// as one document named title; the printer's own settings (copies, sides, its print system's
// options) make the rest. The printer's page layout and document name are as before afterwards.
std::unique_ptr<SheetOutput> newQPrinterJob(QPrinter& printer, const PrintSheet& sheet,
                                            const QString& title);

// The job through CUPS: the sheets in a PDF file of the job's own, sent to printer's queue with
// the paper, portrait, copies, sides and the printer dialog's options. Only a build with CUPS
// has it, in the module cups.so with libcups (printsystem_cups.cpp), whose entry kCupsEntry
// returns newCupsJob.
std::unique_ptr<SheetOutput> newCupsJob(QPrinter& printer, const PrintSheet& sheet,
                                        const QString& title);
using NewJob = std::unique_ptr<SheetOutput> (*)(QPrinter& printer, const PrintSheet& sheet,
                                                const QString& title);
inline constexpr const char* kCupsModule = "cups.so";
inline constexpr const char* kCupsEntry = "invoice_cups_job";

// The sheets of a print as a PDF on device, titled title: on Letter, or on the sheet's paper
// with the page fitted into it. Sheets whose page is laid out for the PDF (Draw::layOut) are
// written by the program's own PDF writer, each sheet the PDF export's page; the first sheet
// decides, and without its layout the sheets are drawn by Qt's writer at the resolution of the
// PDF export (texts break alike). The file itself is the owner's to keep or throw away.
class PdfSheets {
  public:
    // The PDF is started by the first sheet, which tells which writer makes it.
    PdfSheets(QIODevice* device, const PrintSheet& sheet, const QString& title);
    ~PdfSheets();
    PdfSheets(const PdfSheets&) = delete;
    PdfSheets& operator=(const PdfSheets&) = delete;

    // Adds the next sheet; the first starts the PDF. Throws Error, also when the PDF cannot be
    // started on the sheet's paper.
    void add(const SheetOutput::Draw& draw);
    // Completes the PDF on the device; nothing more is added. Throws Error.
    void end();

  private:
    struct Own;
    void startQtWriter();

    QIODevice* device_;
    PrintSheet sheet_;
    QString title_;
    std::unique_ptr<Own> own_;            // the program's own writer, once the first sheet chose it
    std::unique_ptr<QPdfWriter> writer_;  // else Qt's
    std::unique_ptr<QPainter> painter_;
};

}  // namespace invoice
