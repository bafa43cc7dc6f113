#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "invoicesource.h"
#include "memorytable.h"

namespace Ui {
class Form1;
}

namespace invoice {

class PreviewWindow;

// The main window: the invoice number, the amount in words, the shipping-marks picture, and
// the Print, Close and marks commands. It owns the connection, the two queries, the invoice
// line table and the file dialog.
class Form1 : public QWidget {
  public:
    // Creating the window opens the connection; a failure is shown in the error box and the
    // window opens all the same. connectionHint: the lines the box shows after the driver's
    // text (where the string came from, where it is set).
    explicit Form1(const QString& connectionString, QWidget* parent = nullptr);
    Form1(const QString& connectionString, const QStringList& connectionHint,
          QWidget* parent = nullptr);
    ~Form1() override;

    void Button2Click();  // Print
    void Button3Click();  // Close
    void Button5Click();  // MARKS,  NO

    Ui::Form1* ui() const { return ui_.get(); }
    InvoiceSource& source() { return source_; }
    MemoryTable& MemoryTable1() { return memoryTable1_; }
    QFileDialog& OpenDialog2() { return *openDialog2_; }
    // The preview windows that are open.
    std::vector<PreviewWindow*> previews() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<Ui::Form1> ui_;
    InvoiceSource source_;
    MemoryTable memoryTable1_;
    QFileDialog* openDialog2_;
    QString confirmedFileName_;
    std::vector<QPointer<PreviewWindow>> previews_;
};

}  // namespace invoice
