#pragma once

// Where the sheets of a print go: a PDF file the user named, or one job of the print system.
// The print system is CUPS where the program is built with it (printsystem_cups.cpp): the job
// goes to it as one PDF file with its options. Without CUPS the sheets go through Qt's printer
// alone (printsystem_qprinter.cpp), as on a system whose printing Qt drives itself.

#include <QString>
#include <functional>
#include <memory>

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

    // Draws the report's page, as at the painter's resolution, on the painter of one sheet.
    using Draw = std::function<void(QPainter&)>;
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

// The sheets of a print drawn into a PDF on device, at the resolution of the PDF export (texts
// break alike), titled title: on Letter, or on the sheet's paper with the page fitted into it.
// The file itself is the owner's to keep or throw away.
class PdfSheets {
  public:
    // Throws Error when the PDF cannot be started.
    PdfSheets(QIODevice* device, const PrintSheet& sheet, const QString& title);
    ~PdfSheets();
    PdfSheets(const PdfSheets&) = delete;
    PdfSheets& operator=(const PdfSheets&) = delete;

    // Draws the next sheet. Throws Error.
    void add(const SheetOutput::Draw& draw);
    // Completes the PDF on the device; nothing more is drawn. Throws Error.
    void end();

  private:
    PrintSheet sheet_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    bool started_ = false;  // a sheet has been drawn
};

}  // namespace invoice
