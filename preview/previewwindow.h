#pragma once

#include <QMainWindow>
#include <memory>

#include "content.h"

class QPrinter;

namespace invoice {

// The print preview of one invoice. It owns a snapshot of the invoice (its lines and the four
// free elements), so nothing done on the main window afterwards changes what it shows, prints
// or saves. It opens maximised at 100 %, generates its pages one by one while the event loop
// runs, and offers zoom, page movement, printer setup, print, save and load of its pages,
// export to PDF and close (Escape).
class PreviewWindow : public QMainWindow {
  public:
    explicit PreviewWindow(ReportContent content, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Pages generated so far, and whether all of them are.
    int pageCount() const;
    bool generationFinished() const;
    // The page shown, counted from 1.
    int currentPage() const;

    // The scale of the page shown: 100 is the paper at its real size on the screen.
    double zoomPercent() const;

    // The page file: the invoice the pages show, from which loading generates the same pages
    // again. Saving replaces the file only when it is complete. Loading shows the file's pages
    // instead; a file that cannot be read is refused and the pages shown stay. Both throw Error.
    void savePages(const QString& fileName) const;
    void loadPages(const QString& fileName);

    // Writes the pages to a PDF file; a file of that name is replaced only by a complete one.
    // Throws Error.
    void exportPdf(const QString& fileName) const;

    // Prints the invoice again on printer, one page each turn of the event loop, honouring its
    // page range and copies, with a progress window whose Cancel stops between pages. The
    // printer must outlive the print. Throws Error when printing cannot start; a failure on the
    // way is shown in an error box.
    void printOn(QPrinter& printer);
    bool printing() const;

    // The printer of the whole program: the printer setup's choices stay for every later
    // preview and print.
    static QPrinter& sharedPrinter();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace invoice
