#pragma once

#include <QTimer>
#include <memory>

#include "engine.h"

class QPrinter;
class QWidget;

namespace invoice {

// The printer of the whole program: the printer setup's choices stay for every later preview and
// print until the program ends.
QPrinter& sharedPrinter();

// The printer setup dialog on the program's printer, for an invoice of pageCount pages. While
// that printer is busy with a print, a warning box says so instead.
void showPrinterSetup(QWidget* parent, int pageCount);

// The print job of one window: one print at a time, one page each turn of the event loop, with
// a progress window (a child of the window) whose Cancel stops between pages. A failure on the
// way ends the print and shows in an error box.
class PrintJob {
  public:
    explicit PrintJob(QWidget* window);
    ~PrintJob();

    // Prints content on printer, honouring its page range and copies, on the report's page.
    // content is copied; the printer must outlive the print and serves one print at a time.
    // Throws Error when printing cannot start.
    void start(const ReportContent& content, QPrinter& printer, int currentIndex);
    bool running() const { return run_ != nullptr; }
    void cancel();

  private:
    struct Run;
    void printNext();

    QWidget* window_;
    QTimer timer_;
    std::unique_ptr<Run> run_;
};

}  // namespace invoice
