#pragma once

#include <QPageSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "content.h"
#include "pagesetup.h"

class QPrinter;
class QWidget;

namespace invoice {

// The printer of the whole program: the printer setup's choices stay for every later preview and
// print until the program ends.
QPrinter& sharedPrinter();

// The printer setup dialog on the program's printer, for an invoice of pageCount pages, with
// OK and Cancel. A page range the invoice does not have is set back to all pages first, and the
// form's portrait orientation stays whatever the dialog chose. Returns a one-line note of what
// was set back, or an empty text. While that printer is busy with a print, a warning box says so.
QString showPrinterSetup(QWidget* parent, int pageCount);

// The paper a print goes on and where the report's Letter page sits on it: Letter itself on a
// printer that has Letter paper (and on a PDF file), else the printer's own paper with the whole
// page scaled into its printable area.
struct PrintSheet {
    QPageSize paper = QPageSize(QPageSize::Letter);
    SheetFit fit;
    bool letter = true;
};
PrintSheet printSheetOf(const QPrinter& printer);
// What the preview tells about the sheet in one line; empty on Letter.
QString describeSheet(const QPrinter& printer, const PrintSheet& sheet);

// The printer's page range against an invoice of pageCount pages: a range that holds none of
// its pages is set back to all pages. Returns a one-line note when it was, else an empty text.
QString fitPageRange(QPrinter& printer, int pageCount);

// The print in force on printer for an invoice of pageCount pages, in a few words: "2 copies of
// pages 2-3 on office" (a range the invoice does not have prints all pages, and says so).
QString describePrint(const QPrinter& printer, int pageCount);

// A print that has gone out: the print system's job number (0 for a file), where it went (the
// printer's name, or the file's), the copies and the pages of each copy.
struct PrintSent {
    int job = 0;
    QString destination;
    bool toFile = false;
    int copies = 1;
    int pages = 0;
};
// What the preview says of it in one line: "Sent to office: 2 copies of 3 pages".
QString describeSent(const PrintSent& sent);

// The job's name in the print queue.
QString jobName(const ReportContent& content);

// Prints content on printer at once, honouring its range and copies: one job named after the
// invoice, on the sheet of printSheetOf. A printer with an output file name writes that PDF file
// instead. Returns the print system's job number (0 for a file, and through Qt's printer alone,
// printsystem.h). Throws Error; then nothing reaches the printer.
int printNow(const ReportContent& content, QPrinter& printer, int currentIndex = 0);

// The print job of one window: one print at a time, one page each turn of the event loop, with
// a progress window (a child of the window) whose Cancel stops it. The pages are gathered for
// the job (printsystem.h) and go to the printer as one job only when the last one is drawn, so a
// cancelled print (Cancel, the window closed, the program ended) sends nothing. A failure on
// the way ends the print and shows in an error box.
class PrintJob {
  public:
    explicit PrintJob(QWidget* window);
    ~PrintJob();

    // Prints content on printer, honouring its page range and copies, on the sheet of
    // printSheetOf. content is copied; the printer must outlive the print and serves one print at
    // a time. A range the invoice does not have is set back to all pages and told to noted.
    // Throws Error when printing cannot start.
    void start(const ReportContent& content, QPrinter& printer, int currentIndex);
    bool running() const { return run_ != nullptr; }
    void cancel();

    std::function<void(const QString&)> noted;       // one-line notes of the print
    std::function<void(const PrintSent&)> finished;  // when a print has gone out

  private:
    struct Run;
    void printNext();

    QWidget* window_;
    QTimer timer_;
    std::unique_ptr<Run> run_;
};

}  // namespace invoice
