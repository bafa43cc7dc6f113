#include "printsystem.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPdfWriter>

#include "error.h"
#include "modules.h"
#include "pagesetup.h"

namespace invoice {

// The texts of printing.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::PrintJob)
};

std::unique_ptr<SheetOutput> newPrintSystemJob(QPrinter& printer, const PrintSheet& sheet,
                                               const QString& title) {
#ifdef INVOICE_WITH_CUPS
    // libcups and what it needs come with the module, when the first job goes out.
    using Entry = NewJob (*)();
    const auto entry = reinterpret_cast<Entry>(
        loadModule(QLatin1String(kCupsModule), kCupsEntry, Text::tr("printing through CUPS")));
    return entry()(printer, sheet, title);
#else
    return newQPrinterJob(printer, sheet, title);
#endif
}

PdfSheets::PdfSheets(QIODevice* device, const PrintSheet& sheet, const QString& title)
    : sheet_(sheet),
      writer_(std::make_unique<QPdfWriter>(device)),
      painter_(std::make_unique<QPainter>()) {
    writer_->setCreator(QStringLiteral("invoice"));
    writer_->setTitle(title);
    writer_->setResolution(1200);  // as the PDF export: texts break alike
    const bool onPage =
        sheet_.letter ? setReportPage(*writer_)
                      : writer_->setPageLayout(QPageLayout(sheet_.paper, QPageLayout::Portrait,
                                                           QMarginsF(), QPageLayout::Point));
    if (!onPage) {
        throw Error(Text::tr("The print cannot be made on %1 paper").arg(sheet_.paper.name()));
    }
    if (!painter_->begin(writer_.get())) {
        throw Error(Text::tr("The print file could not be made"));
    }
}

PdfSheets::~PdfSheets() {
    // Also reached while a failure (a lack of memory among them) unwinds; what the device holds
    // is its owner's to throw away.
    try {
        if (painter_->isActive()) {
            painter_->end();
        }
    } catch (...) {
    }
}

void PdfSheets::add(const SheetOutput::Draw& draw) {
    if (started_ && !writer_->newPage()) {
        throw Error(Text::tr("A new page could not be started on the printer"));
    }
    started_ = true;
    painter_->save();
    painter_->setTransform(sheet_.fit.transform(writer_->resolution()));
    draw(*painter_);
    painter_->restore();
}

void PdfSheets::end() {
    if (!painter_->end()) {
        throw Error(Text::tr("The printer could not complete the print"));
    }
    writer_.reset();  // everything of the PDF is on the device
}

}  // namespace invoice
