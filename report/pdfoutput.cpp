#include "pdfoutput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include "blankpage.h"
#include "draw.h"
#include "error.h"
#include "logging.h"
#include "pagesetup.h"
#include "pdfmetadata.h"
#include "pdfwriter.h"
#include "version.h"

namespace invoice {
namespace {

// The texts of the report's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

// Draws pages laid out before on a PDF, letting go of each drawing once it is on its page. Each
// page starts blank: the white fills over nothing drawn yet are left out.
void drawPages(QPainter& painter, QPagedPaintDevice& device, std::vector<PageDrawing>& pages,
               const Picture& picture, bool more) {
    BlankPage blank(device);
    BlankPage::Fills fills;
    for (size_t i = 0; i < pages.size(); ++i) {
        if ((i > 0 || more) && !device.newPage()) {
            throw Error(Text::tr("A new page could not be started on the output device"));
        }
        blank.findNeedlessFills(pages[i], fills);
        drawPage(painter, pages[i], picture, fills.first, fills.needless);
        pages[i] = PageDrawing();
    }
}

// Writes pages laid out before with the program's own PDF writer, letting go of each drawing
// once it is written.
void writePages(PdfWriter& writer, std::vector<PageDrawing>& pages) {
    BlankPage blank(layoutDevice());
    BlankPage::Fills fills;
    for (PageDrawing& page : pages) {
        blank.findNeedlessFills(page, fills);
        writer.addPage(page, fills.first, fills.needless);
        page = PageDrawing();
    }
}

// The resolution of the PDF files: that of the layout, so that the PDF draws the lines as laid
// out.
constexpr int kPdfDpi = kLayoutDpi;

}  // namespace

PdfLayout layOutPdf(const ReportDef& report, const ReportContent& content) {
    PdfMeasure measure;
    PdfLayout layout;
    layout.findings = layOutPages(report, content, &measure.writer, &layout.pages);
    return layout;
}

PageDrawing layOutPdfPage(const ReportDef& report, const ReportContent& content,
                          const PageLayout& page) {
    PdfMeasure measure;
    return layoutPage(report, content, page, &measure.writer);
}

namespace {

// The document information of an invoice's PDF.
PdfDocumentInfo pdfDocumentInfo(const ReportContent& content) {
    PdfDocumentInfo info;
    info.title = invoiceTitle(content.invoiceNumber);
    info.subject = QStringLiteral("Commercial invoice");
    info.creator = QStringLiteral("invoice " INVOICE_VERSION);
    info.producer = QStringLiteral("Qt %1").arg(QLatin1String(qVersion()));
    info.created = QDateTime::currentDateTimeUtc();
    return info;
}

}  // namespace

QString combinedPdfTitle(const QString& first, const QString& last) {
    return QStringLiteral("Invoices %1 – %2").arg(first, last);
}

struct PdfOutput::Private {
    Private(const ReportDef& r, PdfOptions o) : report(r), options(std::move(o)) {}
    const ReportDef& report;
    PdfOptions options;
    PdfDocumentInfo info;
    QString firstNumber, lastNumber;  // of the invoices in
    QBuffer buffer;
    // Made with the first invoice, which may name it: the program's own writer, or Qt's where
    // the first invoice has a marks picture (own cannot draw pictures).
    std::unique_ptr<PdfWriter> own;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    int invoices = 0;
    bool broken = false;
};

PdfOutput::PdfOutput(const ReportDef& report, PdfOptions options)
    : d(std::make_unique<Private>(report, std::move(options))) {}

PdfOutput::~PdfOutput() {
    // Also reached while a failure (a lack of memory among them) unwinds: ending the painter
    // may fail the same way, and the document is thrown away in any case.
    try {
        if (d->painter.isActive()) {
            d->painter.end();
        }
    } catch (...) {
    }
}

int PdfOutput::invoices() const {
    return d->invoices;
}

void PdfOutput::add(const ReportContent& content) {
    add(content, layOutPdf(d->report, content));
}

namespace {

// Starts Qt's writer with the document's information, before its first page.
void startQtWriter(QBuffer& buffer, std::unique_ptr<QPdfWriter>& writer, QPainter& painter,
                   const PdfDocumentInfo& info, bool pdfA) {
    buffer.open(QIODevice::WriteOnly);
    writer = std::make_unique<QPdfWriter>(&buffer);
    writer->setCreator(info.creator);
    writer->setTitle(info.title);
    if (pdfA) {
        writer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    }
    writer->setResolution(kPdfDpi);
    if (!setReportPage(*writer)) {
        throw Error(Text::tr("The PDF writer refuses the invoice's page"));
    }
    if (!painter.begin(writer.get())) {
        throw Error(Text::tr("The output device could not be opened for drawing"));
    }
}

}  // namespace

void PdfOutput::add(const ReportContent& content, PdfLayout layout) {
    if (d->broken) {
        throw Error(Text::tr("The PDF could not be completed"));
    }
    d->broken = true;  // until every page of this invoice is in
    if (!d->writer && !d->own) {
        // The title and the metadata go at the head of the file: they are set before the
        // first page.
        d->info = pdfDocumentInfo(content);
        if (!d->options.title.isEmpty()) {
            d->info.title = d->options.title;
        }
        if (PdfWriter::canWrite(content.QRImage1)) {
            d->own = std::make_unique<PdfWriter>(
                PdfWriter::Options{reportPageLayout().fullRectPoints().size(), d->options.pdfA});
        } else {
            qCDebug(lcPrint).noquote()
                << "PDF drawn by Qt's writer: the first invoice has a marks picture";
            startQtWriter(d->buffer, d->writer, d->painter, d->info, d->options.pdfA);
        }
    }
    if (d->own) {
        if (!PdfWriter::canWrite(content.QRImage1)) {
            throw Error(
                Text::tr("The marks picture of an invoice after the first cannot be drawn in "
                         "a PDF whose first invoice has none"));
        }
        writePages(*d->own, layout.pages);
    } else {
        drawPages(d->painter, *d->writer, layout.pages, content.QRImage1, d->invoices > 0);
    }
    if (d->invoices == 0) {
        d->firstNumber = content.invoiceNumber.trimmed();
    }
    d->lastNumber = content.invoiceNumber.trimmed();
    ++d->invoices;
    d->broken = false;
}

QByteArray PdfOutput::finish() {
    if (d->broken || (!d->writer && !d->own)) {
        throw Error(Text::tr("The PDF could not be completed"));
    }
    d->broken = true;
    // The information's title names the invoices really in (PDF/A: the first, as its metadata
    // was made with).
    if (d->options.title.isEmpty() && d->invoices > 1 && !d->options.pdfA) {
        d->info.title = combinedPdfTitle(d->firstNumber, d->lastNumber);
    }
    if (d->own) {
        return d->own->finish(d->info);
    }
    if (!d->painter.end()) {
        throw Error(Text::tr("The output could not be completed"));
    }
    d->writer.reset();
    d->buffer.close();
    // PDF/A keeps the information Qt wrote, which its XMP metadata repeats word for word; a
    // subject added after it would disagree with the metadata.
    if (d->options.pdfA) {
        return d->buffer.data();
    }
    return withDocumentInfo(d->buffer.data(), d->info);
}

namespace {

// Makes the whole document in memory with fill, then writes it (writeOutputFile).
template <typename Fill>
void writeWholePdf(const ReportDef& report, const QString& fileName, const PdfOptions& options,
                   OutputName name, Fill fill) {
    QByteArray bytes;
    try {
        PdfOutput pdf(report, options);
        fill(pdf);
        bytes = pdf.finish();
    } catch (const Error& e) {
        throw Error(Text::tr("Cannot write file %1. %2").arg(fileName, e.message()));
    }
    writeOutputFile(fileName, bytes, name);
}

}  // namespace

QByteArray renderPdf(const ReportDef& report, const ReportContent& content,
                     const PdfOptions& options) {
    PdfOutput pdf(report, options);
    pdf.add(content);
    return pdf.finish();
}

void writePdf(const ReportDef& report, const ReportContent& content, const QString& fileName,
              const PdfOptions& options) {
    writePdf(report, std::vector<const ReportContent*>{&content}, fileName, options);
}

void writePdf(const ReportDef& report, const ReportContent& content, PdfLayout layout,
              const QString& fileName, const PdfOptions& options, OutputName name) {
    writeWholePdf(report, fileName, options, name,
                  [&](PdfOutput& pdf) { pdf.add(content, std::move(layout)); });
}

void writePdf(const ReportDef& report, const std::vector<const ReportContent*>& contents,
              const QString& fileName, const PdfOptions& options) {
    writeWholePdf(report, fileName, options, OutputName::Given, [&](PdfOutput& pdf) {
        for (const ReportContent* content : contents) {
            pdf.add(*content);
        }
    });
}

}  // namespace invoice
