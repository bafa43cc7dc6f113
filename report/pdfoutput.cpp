#include "pdfoutput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <deque>
#include <optional>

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

// A white fill over paper that nothing has been drawn on yet changes no pixel. On a page that
// starts blank (each page of a PDF) one fill of the box around all the page's fills goes first,
// and then a fill is needless where nothing drawn before it on the page comes near it: a text
// within the bounds its font gives for it, a line, a picture within the box it is clipped to,
// each with a margin of 1/24 inch, so that no pixel the fill would touch in a rendering of 24
// dpi or finer holds anything drawn. Whatever is drawn lies on white paint as before (renderers
// blend a glyph's edge into paint and into bare paper with different rounding), and the bands
// stay as opaque as they were where the PDF is laid over another. Every fill after a text whose
// bounds are in doubt (control characters, right-to-left script, direction controls) is kept.
class BlankPage {
  public:
    explicit BlankPage(const QPaintDevice& device)
        : device_(device),
          margins_(device.logicalDpiX() / 24.0, device.logicalDpiY() / 24.0,
                   device.logicalDpiX() / 24.0, device.logicalDpiY() / 24.0) {}

    // The fills of a page: the one that goes first, and the page's own that are needless after
    // it.
    struct Fills {
        QRectF first;  // none when empty
        std::vector<char> needless;
    };

    // Finds the fills of the page's drawing that leave the page as it is after the first.
    void findNeedlessFills(const PageDrawing& drawing, Fills& fills) {
        fills.needless.assign(drawing.ops.size(), 0);
        markNeedless(drawing, fills.needless);
        fills.first = QRectF();
        if (std::find(fills.needless.begin(), fills.needless.end(), 1) == fills.needless.end()) {
            return;  // each fill is drawn in its place
        }
        for (const DrawOp& op : drawing.ops) {
            if (op.kind == DrawOp::Kind::FillWhite) {
                fills.first = fills.first.isNull() ? op.rect : fills.first.united(op.rect);
            }
        }
    }

  private:
    void markNeedless(const PageDrawing& drawing, std::vector<char>& needless) {
        drawn_.clear();
        pageFonts_.assign(drawing.fonts.size(), nullptr);
        for (size_t i = 0; i < drawing.ops.size(); ++i) {
            const DrawOp& op = drawing.ops[i];
            switch (op.kind) {
                case DrawOp::Kind::FillWhite:
                    needless[i] = nearDrawn(op.rect) ? 0 : 1;
                    break;
                case DrawOp::Kind::Text: {
                    const std::optional<QRectF> bounds =
                        textBounds(drawing, static_cast<size_t>(op.font), op.text);
                    if (!bounds) {
                        return;  // the fills from here on are kept
                    }
                    addDrawn(bounds->translated(op.p1));
                    break;
                }
                case DrawOp::Kind::Line:
                    addDrawn(QRectF(op.p1, op.p2).normalized());
                    break;
                case DrawOp::Kind::Picture:
                    addDrawn(op.rect.normalized());
                    break;
            }
        }
    }

    // What is drawn is kept by its lower edge: the page is drawn from the top down, so a fill
    // is compared with the few things drawn lower than its upper edge.
    void addDrawn(const QRectF& area) {
        const QRectF near = area.marginsAdded(margins_);
        drawn_.insert(std::upper_bound(drawn_.begin(), drawn_.end(), near.bottom(),
                                       [](double y, const QRectF& r) { return y < r.bottom(); }),
                      near);
    }
    // Whether the area overlaps anything drawn, with its margin.
    bool nearDrawn(const QRectF& area) const {
        for (auto r =
                 std::upper_bound(drawn_.begin(), drawn_.end(), area.top(),
                                  [](double y, const QRectF&drawn) { return y < drawn.bottom(); });
             r != drawn_.end(); ++r) {
            if (r->top() < area.bottom() && r->left() < area.right() && area.left() < r->right()) {
                return true;
            }
        }
        return false;
    }

    struct FontBounds {
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, std::optional<QRectF>> texts;
    };

    // The bounds of a text drawn with its baseline's start at the origin, or nothing.
    std::optional<QRectF> textBounds(const PageDrawing& drawing, size_t font, const QString& text) {
        FontBounds*& bounds = pageFonts_[font];
        if (bounds == nullptr) {
            const QFont& wanted = drawing.fonts[font];
            const auto same = std::find_if(fonts_.begin(), fonts_.end(),
                                           [&](const FontBounds& f) { return f.font == wanted; });
            bounds =
                same != fonts_.end()
                    ? &*same
                    : &fonts_.emplace_back(FontBounds{wanted, QFontMetricsF(wanted, &device_), {}});
        }
        const auto known = bounds->texts.constFind(text);
        if (known != bounds->texts.constEnd()) {
            return *known;
        }
        const QList<uint> characters = text.toUcs4();
        const bool inDoubt = std::any_of(characters.begin(), characters.end(), [](uint c) {
            return c < 0x20 || (c >= 0x7F && c < 0xA0) || bidirectional(c);
        });
        const std::optional<QRectF> found =
            inDoubt ? std::nullopt : std::optional<QRectF>(bounds->metrics.boundingRect(text));
        bounds->texts.insert(text, found);
        return found;
    }

    // Right-to-left script and the controls of the direction of text.
    static bool bidirectional(uint c) {
        switch (QChar::direction(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirPDF:
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                return true;
            default:
                return false;
        }
    }

    const QPaintDevice& device_;
    QMarginsF margins_;
    std::deque<FontBounds> fonts_;
    std::vector<FontBounds*> pageFonts_;  // by the page's font index, as far as looked up
    std::vector<QRectF> drawn_;  // what the page has drawn so far, with the margin, by lower edge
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
    // A writer of the PDF's resolution that is never drawn on: the positions on it are the ones
    // of every PDF writer.
    QBuffer nowhere;
    QPdfWriter measure(&nowhere);
    measure.setResolution(kPdfDpi);
    PdfLayout layout;
    layout.findings = layOutPages(report, content, &measure, &layout.pages);
    return layout;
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
