#include "printsystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>

#include "blankpage.h"
#include "error.h"
#include "logging.h"
#include "modules.h"
#include "pagesetup.h"
#include "pdfwriter.h"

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

// The program's own writer of the sheets, with the white fills each page leaves out as the PDF
// export does.
struct PdfSheets::Own {
    explicit Own(const PrintSheet& sheet)
        : writer(PdfWriter::Options{reportPageLayout().fullRectPoints().size(), false,
                                    sheet.letter ? QSizeF() : sheet.paper.size(QPageSize::Point),
                                    sheet.fit}),
          blank(layoutDevice(), sheet.fit.scale) {}
    PdfWriter writer;
    BlankPage blank;
    BlankPage::Fills fills;
};

PdfSheets::PdfSheets(QIODevice* device, const PrintSheet& sheet, const QString& title)
    : device_(device), sheet_(sheet), title_(title), painter_(std::make_unique<QPainter>()) {}

void PdfSheets::startQtWriter() {
    writer_ = std::make_unique<QPdfWriter>(device_);
    writer_->setCreator(QStringLiteral("invoice"));
    writer_->setTitle(title_);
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
    const bool first = !own_ && !writer_;
    if (first) {
        if (draw.layOut) {
            own_ = std::make_unique<Own>(sheet_);
        } else {
            qCDebug(lcPrint).noquote() << "Print drawn by Qt's PDF writer: the page has a picture";
            startQtWriter();
        }
    }
    if (own_) {
        if (!draw.layOut) {  // one writer makes the whole file
            throw Error(Text::tr("The print file could not be made"));
        }
        const PageDrawing drawing = draw.layOut();
        own_->blank.findNeedlessFills(drawing, own_->fills);
        own_->writer.addPage(drawing, own_->fills.first, own_->fills.needless);
        return;
    }
    if (!first && !writer_->newPage()) {
        throw Error(Text::tr("A new page could not be started on the printer"));
    }
    painter_->save();
    painter_->setTransform(sheet_.fit.transform(writer_->resolution()));
    draw(*painter_);
    painter_->restore();
}

void PdfSheets::end() {
    if (own_) {
        // The information Qt's writer gives a print: its title, the program, Qt, the time.
        PdfDocumentInfo info;
        info.title = title_;
        info.creator = QStringLiteral("invoice");
        info.producer = QStringLiteral("Qt %1").arg(QLatin1String(qVersion()));
        info.created = QDateTime::currentDateTimeUtc();
        const QByteArray bytes = own_->writer.finish(info);
        own_.reset();
        if (device_->write(bytes) != bytes.size()) {
            throw Error(
                Text::tr("The print file could not be written. %1").arg(device_->errorString()));
        }
        return;
    }
    if (!writer_) {
        startQtWriter();  // no sheet: an empty PDF, as Qt makes it
    }
    if (!painter_->end()) {
        throw Error(Text::tr("The printer could not complete the print"));
    }
    writer_.reset();  // everything of the PDF is on the device
}

}  // namespace invoice
