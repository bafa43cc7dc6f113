#include "pdfwriter.h"

#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "error.h"
#include "pdffonts.h"
#include "picture.h"

namespace invoice {
namespace {

// The texts of the report's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

// A number as a PDF writes it: at most two decimals, no trailing zeros. Positions are in
// device pixels of 1/1200 inch, so the rounding is under 0.0003 pt.
double rounded(double value) {
    return std::round(value * 100.0) / 100.0;
}

void number(QByteArray& out, double value) {
    const auto scaled = static_cast<long long>(std::llround(value * 100.0));
    if (scaled < 0) {
        out += '-';
    }
    const unsigned long long magnitude =
        scaled < 0 ? 0ULL - static_cast<unsigned long long>(scaled) : scaled;
    out += QByteArray::number(magnitude / 100);
    const unsigned long long fraction = magnitude % 100;
    if (fraction != 0) {
        const char digits[3] = {'.', static_cast<char>('0' + fraction / 10),
                                static_cast<char>('0' + fraction % 10)};
        out.append(digits, fraction % 10 == 0 ? 2 : 3);
    }
}

// A number of a transformation: nine decimals, so that a scaled page's positions stay within
// 0.0001 pt of their place.
void fineNumber(QByteArray& out, double value) {
    QByteArray digits = QByteArray::number(std::abs(value) < 5e-10 ? 0.0 : value, 'f', 9);
    while (digits.endsWith('0')) {
        digits.chop(1);
    }
    if (digits.endsWith('.')) {
        digits.chop(1);
    }
    out += digits;
}

void numbers(QByteArray& out, std::initializer_list<double> values, const char* op) {
    for (const double v : values) {
        number(out, v);
        out += ' ';
    }
    out += op;
    out += '\n';
}

// A glyph id as the two bytes of a literal string: the delimiters and the backslash escaped,
// a carriage return too (a reader would take it for a line end).
void glyphBytes(QByteArray& out, quint32 glyph) {
    for (const char c : {static_cast<char>((glyph >> 8) & 0xFF), static_cast<char>(glyph & 0xFF)}) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
}

// A run of glyphs of one face, placed from the text's baseline start.
struct Run {
    QRawFont font;
    size_t entry = 0;  // in the document's fonts
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;
    // A face drawn bolder than it is (a bold font of a face without a bold style) is drawn
    // twice, as Qt draws it: the second time this far to the left, as no text.
    double boldShift = 0;
};
struct ShapedText {
    std::vector<Run> runs;
};

// The texts of one font as shaped, the fonts of the document as they are found.
struct FontTexts {
    QFont font;
    QHash<QString, std::shared_ptr<const ShapedText>> texts;
};

// Whether the face is bold by its own style (OS/2 fsSelection, else head macStyle).
bool boldFace(const QRawFont& font) {
    const QByteArray os2 = font.fontTable("OS/2");
    if (os2.size() >= 64) {
        return (static_cast<uchar>(os2[63]) & 0x20) != 0;
    }
    const QByteArray head = font.fontTable("head");
    return head.size() >= 46 && (static_cast<uchar>(head[45]) & 0x01) != 0;
}

// A glyph's outline at its place on a page height device pixels high.
void writeGlyphOutline(QByteArray& out, const QPainterPath& path, double height) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                numbers(out, {e.x, height - e.y}, "m");
                break;
            case QPainterPath::LineToElement:
                numbers(out, {e.x, height - e.y}, "l");
                break;
            case QPainterPath::CurveToElement: {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                numbers(out, {e.x, height - e.y, c2.x, height - c2.y, end.x, height - end.y}, "c");
                i += 2;
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
        }
    }
}

}  // namespace

QByteArray deflated(const QByteArray& data, int level) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()),
                  level) != Z_OK) {
        throw Error(Text::tr("The PDF could not be completed"));
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

struct PdfWriter::Private {
    explicit Private(Options o) : options(o) {
        out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        offsets.assign(5, -1);  // 1 catalog, 2 pages, 3 information, 4 resources
    }

    int newObject() {
        offsets.push_back(-1);
        return static_cast<int>(offsets.size()) - 1;
    }
    void writeObject(int number, const QByteArray& dictionary, const QByteArray* stream,
                     bool compress) {
        offsets[static_cast<size_t>(number)] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + dictionary;
        if (stream != nullptr) {
            const QByteArray bytes = compress ? deflated(*stream, kLevel) : *stream;
            out += " /Length " + QByteArray::number(bytes.size()) +
                   (compress ? " /Filter /FlateDecode >>\nstream\n" : " >>\nstream\n");
            out += bytes;
            out += "\nendstream";
        }
        out += "\nendobj\n";
    }

    QSizeF sheetPt() const { return options.sheetPt.isEmpty() ? options.pagePt : options.sheetPt; }
    const ShapedText& shaped(const QFont& font, const QString& text);
    void writeText(QByteArray& content, const QFont& font, const QPointF& origin,
                   const QString& text);
    void writeRun(QByteArray& content, const Run& run, const QPointF& origin);
    void writeGlyphs(QByteArray& content, const Run& run, const QPointF& origin);
    void moveTo(QByteArray& content, const QPointF& at);
    void endText(QByteArray& content);
    // The operations from up to to of the page, after a white fill of firstFill unless it is
    // empty; from black paint and no font, back to black paint.
    QByteArray contentOf(const PageDrawing& drawing, const QRectF& firstFill,
                         const std::vector<char>& leftOut, size_t from, size_t to);
    // A form: the operations a page starts with, drawn once for every page that starts so.
    struct Form {
        PageDrawing page;  // those operations
        std::vector<char> leftOut;
        QByteArray name;
        int object = 0;
    };
    // The form the page starts with, made when it starts as the page before it did; nothing
    // when the page has its start of its own.
    // A page to write: its drawing, the white fill that starts it, the fills left out.
    struct Page {
        PageDrawing drawing;
        QRectF firstFill;
        std::vector<char> leftOut;
    };
    void writePage(const Page& page, const Page* next);
    const Form* sharedStart(const Page& page, const Page* next);
    const Form& makeForm(const PageDrawing& drawing, const std::vector<char>& leftOut, size_t ops);
    void writeFonts();
    void writePdfA(const PdfDocumentInfo& info, QByteArray& catalog);

    static constexpr int kLevel = 6;
    Options options;
    PdfMeasure measure;  // the device the texts are shaped on, as QPainter would
    QByteArray out;
    std::vector<qsizetype> offsets;  // by object number; -1 while not written
    std::vector<int> pages;
    PdfFonts fonts;
    std::deque<FontTexts> fontTexts;
    std::deque<Form> forms;
    std::optional<Page> waiting;   // the page added last, written with the next
    std::optional<Page> previous;  // the page written before, kept for the next
    QByteArray textFont;           // the page's font and size as far as set
    double textSize = 0;
    bool inText = false;  // within BT ... ET
    QPointF lineStart;    // of the text line, as the reader has it
    double height = 0;    // of the page in device pixels: the PDF's y goes up
};

const ShapedText& PdfWriter::Private::shaped(const QFont& font, const QString& text) {
    auto same = std::find_if(fontTexts.begin(), fontTexts.end(),
                             [&](const FontTexts& f) { return f.font == font; });
    FontTexts& texts =
        same != fontTexts.end() ? *same : fontTexts.emplace_back(FontTexts{font, {}});
    const auto known = texts.texts.constFind(text);
    if (known != texts.texts.constEnd()) {
        return **known;
    }
    if (texts.texts.size() >= 16384) {
        texts.texts.clear();
    }
    // Laid out as QPainter::drawText lays out a text at a point: one line, not wrapped.
    QTextLayout layout(text, font, &measure.writer);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    auto result = std::make_shared<ShapedText>();
    const qreal baseline = line.isValid() ? line.ascent() : 0;
    const QList<uint> characters = text.toUcs4();
    for (const QGlyphRun& glyphRun : layout.glyphRuns()) {
        Run run;
        run.font = glyphRun.rawFont();
        if (font.weight() >= QFont::Bold && !boldFace(run.font)) {
            run.boldShift = 0.5 * run.font.lineThickness();
        }
        const PdfFonts::Entry entry = fonts.find(run.font, [this] { return newObject(); });
        run.entry = static_cast<size_t>(
            std::find_if(fonts.entries().begin(), fonts.entries().end(),
                         [&](const PdfFonts::Entry& e) { return e.font == entry.font; }) -
            fonts.entries().begin());
        const QList<quint32> glyphs = glyphRun.glyphIndexes();
        const QList<QPointF> positions = glyphRun.positions();
        run.glyphs.assign(glyphs.begin(), glyphs.end());
        for (const QPointF& p : positions) {
            run.positions.emplace_back(p.x(), p.y() - baseline);
        }
        // The characters of each glyph, as far as the face's character map tells them.
        QHash<quint32, QString> shows;
        for (const uint c : characters) {
            const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
            const QList<quint32> g = run.font.glyphIndexesForString(one);
            if (g.size() == 1 && g[0] != 0 && !shows.contains(g[0])) {
                shows.insert(g[0], one);
            }
        }
        for (const quint32 g : run.glyphs) {
            entry.font->use(g, shows.value(g));
        }
        result->runs.push_back(std::move(run));
    }
    return **texts.texts.insert(text, std::move(result));
}

// Writes a run as one positioned string: each glyph after the first moved only where it is not
// where the advance of the glyph before leaves it; a glyph off the baseline starts a new string.
void PdfWriter::Private::writeRun(QByteArray& content, const Run& run, const QPointF& origin) {
    const PdfFonts::Entry& entry = fonts.entries()[run.entry];
    const double size = run.font.pixelSize();
    if (!entry.font->embeddable()) {
        endText(content);
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            writeGlyphOutline(
                content, run.font.pathForGlyph(run.glyphs[i]).translated(origin + run.positions[i]),
                height);
        }
        if (!run.glyphs.empty()) {
            content += "f\n";
        }
        return;
    }
    if (entry.resource != textFont || size != textSize) {  // the text state outlives BT ... ET
        textFont = entry.resource;
        textSize = size;
        content += '/' + entry.resource + ' ';
        number(content, size);
        content += " Tf\n";
    }
    writeGlyphs(content, run, origin);
    if (run.boldShift > 0 && !run.glyphs.empty()) {
        // Within the text object the glyphs opened: the copy is paint only, no text to copy.
        content += "/Span << /ActualText () >> BDC\n";
        writeGlyphs(content, run, origin - QPointF(run.boldShift, 0));
        content += "EMC\n";
    }
}

void PdfWriter::Private::writeGlyphs(QByteArray& content, const Run& run, const QPointF& origin) {
    const PdfFonts::Entry& entry = fonts.entries()[run.entry];
    const double size = run.font.pixelSize();
    // A string of glyphs, and the moves between them when there are any (then TJ, else Tj).
    QByteArray glyphs;
    bool moved = false, inString = false, open = false;
    double pen = 0, baseline = 0;
    const auto close = [&] {
        if (inString) {
            glyphs += ')';
        }
        content += moved ? '[' + glyphs + "] TJ\n" : glyphs + " Tj\n";
        glyphs.clear();
        moved = inString = false;
    };
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const QPointF at = origin + run.positions[i];
        if (!open || std::abs(at.y() - baseline) > 1e-6) {
            if (open) {
                close();
            }
            moveTo(content, at);
            open = true;
            pen = lineStart.x();  // where the reader starts the line
            baseline = at.y();
        }
        // A glyph within 0.02 device pixels (0.0012 pt) of where the one before leaves it
        // stays there.
        if (std::abs(pen - at.x()) > 0.02) {
            const double adjust = rounded((pen - at.x()) * 1000.0 / size);
            if (inString) {
                glyphs += ')';
                inString = false;
            }
            number(glyphs, adjust);
            moved = true;
            pen -= adjust * size / 1000.0;
        }
        if (!inString) {
            glyphs += '(';
            inString = true;
        }
        glyphBytes(glyphs, run.glyphs[i]);
        pen += entry.font->width(run.glyphs[i]) * size / 1000.0;
    }
    if (open) {
        close();
    }
}

// Starts the next line of a text at the point: the first in a new text object, the others by
// their moves from the line before, as the reader adds them up.
void PdfWriter::Private::moveTo(QByteArray& content, const QPointF& at) {
    if (!inText) {
        content += "BT\n";
        inText = true;
        lineStart = QPointF(rounded(at.x()), rounded(at.y()));
        numbers(content, {lineStart.x(), height - lineStart.y()}, "Td");
        return;
    }
    const double dx = rounded(at.x() - lineStart.x()), dy = rounded(at.y() - lineStart.y());
    lineStart += QPointF(dx, dy);
    numbers(content, {dx, -dy}, "Td");
}

void PdfWriter::Private::endText(QByteArray& content) {
    if (inText) {
        content += "ET\n";
        inText = false;
    }
}

void PdfWriter::Private::writeText(QByteArray& content, const QFont& font, const QPointF& at,
                                   const QString& text) {
    // QPainter places a text at a point in 26.6 fixed point.
    const QPointF origin(std::round(at.x() * 64) / 64, std::round(at.y() * 64) / 64);
    for (const Run& run : shaped(font, text).runs) {
        writeRun(content, run, origin);
    }
    endText(content);
}

QByteArray PdfWriter::Private::contentOf(const PageDrawing& drawing, const QRectF& firstFill,
                                         const std::vector<char>& leftOut, size_t from, size_t to) {
    QByteArray content;
    content.reserve(16384);
    textFont.clear();
    inText = false;
    bool white = false;
    const auto fill = [&](const QRectF& r) {
        endText(content);
        if (!white) {
            content += "1 1 1 rg\n";
            white = true;
        }
        numbers(content, {r.x(), height - r.bottom(), r.width(), r.height()}, "re f");
    };
    if (!firstFill.isEmpty()) {
        fill(firstFill);
    }
    for (size_t i = from; i < to; ++i) {
        const DrawOp& op = drawing.ops[i];
        switch (op.kind) {
            case DrawOp::Kind::FillWhite:
                if (i >= leftOut.size() || leftOut[i] == 0) {
                    fill(op.rect);
                }
                break;
            case DrawOp::Kind::Text:
                if (white) {
                    content += "0 0 0 rg\n";
                    white = false;
                }
                writeText(content, drawing.fonts[static_cast<size_t>(op.font)], op.p1, op.text);
                break;
            case DrawOp::Kind::Line:
                endText(content);
                numbers(content, {op.p1.x(), height - op.p1.y()}, "m");
                numbers(content, {op.p2.x(), height - op.p2.y()}, "l S");
                break;
            case DrawOp::Kind::Picture:
                break;  // canWrite() holds the pictures back
        }
    }
    endText(content);
    if (white) {
        content += "0 0 0 rg\n";
    }
    return content;
}

namespace {

// Whether an operation of one page draws what an operation of another draws, the white fills
// left out alike.
bool sameDrawing(const PageDrawing& a, const std::vector<char>& aLeftOut, size_t i,
                 const PageDrawing& b, const std::vector<char>& bLeftOut, size_t j) {
    const DrawOp& x = a.ops[i];
    const DrawOp& y = b.ops[j];
    if (x.kind != y.kind || x.rect != y.rect || x.p1 != y.p1 || x.p2 != y.p2 || x.text != y.text) {
        return false;
    }
    const char xOut = i < aLeftOut.size() ? aLeftOut[i] : 0;
    const char yOut = j < bLeftOut.size() ? bLeftOut[j] : 0;
    if (xOut != yOut) {
        return false;
    }
    return x.kind != DrawOp::Kind::Text ||
           a.fonts[static_cast<size_t>(x.font)] == b.fonts[static_cast<size_t>(y.font)];
}

// How many operations the two pages start with alike.
size_t samePrefix(const PageDrawing& a, const std::vector<char>& aLeftOut, const PageDrawing& b,
                  const std::vector<char>& bLeftOut) {
    size_t n = 0;
    while (n < a.ops.size() && n < b.ops.size() && sameDrawing(a, aLeftOut, n, b, bLeftOut, n)) {
        ++n;
    }
    return n;
}

// Pages that start with at least this many operations alike share them as one form.
constexpr size_t kLeastShared = 8;

}  // namespace

const PdfWriter::Private::Form* PdfWriter::Private::sharedStart(const Page& page,
                                                                const Page* next) {
    const PageDrawing& drawing = page.drawing;
    const Form* found = nullptr;
    for (const Form& form : forms) {
        const size_t ops = form.page.ops.size();
        if (ops <= drawing.ops.size() && (found == nullptr || ops > found->page.ops.size()) &&
            samePrefix(form.page, form.leftOut, drawing, page.leftOut) >= ops) {
            found = &form;
        }
    }
    // A longer start in common with a page beside it than any form has (the first page, or
    // the next invoice's pages in a document of several) makes a form of its own.
    const size_t before =
        previous ? samePrefix(previous->drawing, previous->leftOut, drawing, page.leftOut) : 0;
    const size_t after =
        next != nullptr ? samePrefix(drawing, page.leftOut, next->drawing, next->leftOut) : 0;
    const size_t n = std::max(before, after);
    if (n >= kLeastShared && n >= (found == nullptr ? 0 : found->page.ops.size() + kLeastShared)) {
        found = &makeForm(drawing, page.leftOut, n);
    }
    return found;
}

const PdfWriter::Private::Form& PdfWriter::Private::makeForm(const PageDrawing& drawing,
                                                             const std::vector<char>& leftOut,
                                                             size_t ops) {
    Form& form = forms.emplace_back();
    form.page.fonts = drawing.fonts;
    form.page.ops.assign(drawing.ops.begin(), drawing.ops.begin() + static_cast<long>(ops));
    form.leftOut.assign(leftOut.begin(),
                        leftOut.begin() + static_cast<long>(std::min(ops, leftOut.size())));
    form.name = "Fm" + QByteArray::number(qsizetype(forms.size()));
    form.object = newObject();
    const QByteArray content = contentOf(drawing, QRectF(), leftOut, 0, ops);
    QByteArray dictionary = "<< /Type /XObject /Subtype /Form /BBox [0 0 ";
    number(dictionary, options.pagePt.width() * kLayoutDpi / 72.0);
    dictionary += ' ';
    number(dictionary, height);
    dictionary += "] /Resources 4 0 R";
    writeObject(form.object, dictionary, &content, true);
    return form;
}

PdfWriter::PdfWriter(Options options) : d(std::make_unique<Private>(options)) {}

PdfWriter::~PdfWriter() = default;

bool PdfWriter::canWrite(const Picture& picture) {
    return picture.isEmpty();
}

int PdfWriter::pages() const {
    return static_cast<int>(d->pages.size()) + (d->waiting ? 1 : 0);
}

void PdfWriter::addPage(const PageDrawing& drawing, const QRectF& firstFill,
                        const std::vector<char>& leftOut) {
    // A page is written once the next one is known, so that the first page of several can
    // draw the start it has in common with the second as a form too.
    Private::Page page{drawing, firstFill, leftOut};
    if (d->waiting) {
        d->writePage(*d->waiting, &page);
        d->previous = std::move(d->waiting);
    }
    d->waiting = std::move(page);
}

void PdfWriter::Private::writePage(const Page& page, const Page* next) {
    // Device pixels of the layout, from the page's top-left corner, as Qt's writer has them:
    // on the sheet scaled by the fit and moved to its place.
    const double scale = 72.0 / kLayoutDpi;
    height = options.pagePt.height() / scale;
    QByteArray content;
    const double onSheet = options.fit.scale * scale;
    for (const double v : {onSheet, 0.0, 0.0, onSheet, options.fit.offsetPt.x(),
                           sheetPt().height() - options.fit.offsetPt.y() -
                               options.fit.scale * options.pagePt.height()}) {
        fineNumber(content, v);
        content += ' ';
    }
    content += "cm\n";
    content += "0 G 0 w 2 J 2 j\n";
    // The start the page has in common with the pages beside it (their headers) is drawn once
    // in the document, as a form each of them draws.
    const PageDrawing& drawing = page.drawing;
    const Form* shared = sharedStart(page, next);
    if (shared == nullptr) {
        content += contentOf(drawing, page.firstFill, page.leftOut, 0, drawing.ops.size());
    } else {
        content += contentOf(drawing, page.firstFill, page.leftOut, 0, 0);
        content += '/' + shared->name + " Do\n";
        content +=
            contentOf(drawing, QRectF(), page.leftOut, shared->page.ops.size(), drawing.ops.size());
    }
    const int contents = newObject();
    writeObject(contents, "<<", &content, true);
    const int object = newObject();
    QByteArray dictionary = "<< /Type /Page /Parent 2 0 R /Resources 4 0 R /MediaBox [0 0 ";
    number(dictionary, sheetPt().width());
    dictionary += ' ';
    number(dictionary, sheetPt().height());
    dictionary += "] /Contents " + QByteArray::number(contents) + " 0 R >>";
    writeObject(object, dictionary, nullptr, false);
    pages.push_back(object);
}

void PdfWriter::Private::writeFonts() {
    QByteArray resources = "<< /ProcSet [/PDF /Text] /Font <<";
    for (const PdfFonts::Entry& entry : fonts.entries()) {
        if (entry.font->embeddable()) {
            resources += " /" + entry.resource + ' ' + QByteArray::number(entry.object) + " 0 R";
        }
    }
    resources += " >>";
    if (!forms.empty()) {
        resources += " /XObject <<";
        for (const Form& form : forms) {
            resources += " /" + form.name + ' ' + QByteArray::number(form.object) + " 0 R";
        }
        resources += " >>";
    }
    writeObject(4, resources + " >>", nullptr, false);
    for (const PdfFonts::Entry& entry : fonts.entries()) {
        if (entry.font->embeddable()) {
            entry.font->write(
                entry.object, [this] { return newObject(); },
                [this](int n, const QByteArray& dict, const QByteArray* stream, bool compress) {
                    writeObject(n, dict, stream, compress);
                });
        } else {
            writeObject(entry.object, "null", nullptr, false);  // drawn as outlines
        }
    }
}

namespace {

QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// The sRGB profile Qt's own writer gives PDF/A, else Qt's own sRGB.
QByteArray srgbProfile() {
    QFile file(QStringLiteral(":/qpdf/sRGB2014.icc"));
    if (file.open(QIODevice::ReadOnly)) {
        return file.readAll();
    }
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

}  // namespace

void PdfWriter::Private::writePdfA(const PdfDocumentInfo& info, QByteArray& catalog) {
    const QByteArray date =
        info.created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
    const QByteArray xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "    <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" rdf:about=\"\">\n"
        "      <dc:title>\n        <rdf:Alt>\n          <rdf:li xml:lang=\"x-default\">" +
        xmlEscaped(info.title) +
        "</rdf:li>\n        </rdf:Alt>\n      </dc:title>\n    </rdf:Description>\n"
        "    <rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" rdf:about=\"\" "
        "xmp:CreatorTool=\"" +
        xmlEscaped(info.creator) + "\" xmp:CreateDate=\"" + date + "\" xmp:ModifyDate=\"" + date +
        "\"/>\n"
        "    <rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" rdf:about=\"\" "
        "pdf:Producer=\"" +
        xmlEscaped(info.producer) +
        "\"/>\n"
        "    <rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" rdf:about=\"\" "
        "pdfaid:part=\"1\" pdfaid:conformance=\"B\"/>\n"
        "  </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    const int metadata = newObject();
    writeObject(metadata, "<< /Type /Metadata /Subtype /XML", &xmp, false);
    const int profile = newObject();
    const QByteArray icc = srgbProfile();
    writeObject(profile, "<< /N 3 /Alternate /DeviceRGB", &icc, true);
    const int intent = newObject();
    writeObject(intent,
                "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier "
                "(sRGB_IEC61966-2-1_black_scaled) /Info (sRGB IEC61966 v2.1 with black scaling) "
                "/RegistryName (http://www.color.org) /DestOutputProfile " +
                    QByteArray::number(profile) + " 0 R >>",
                nullptr, false);
    catalog += " /Metadata " + QByteArray::number(metadata) + " 0 R /OutputIntents [" +
               QByteArray::number(intent) + " 0 R]";
}

QByteArray PdfWriter::finish(const PdfDocumentInfo& info) {
    if (d->waiting) {
        d->writePage(*d->waiting, nullptr);
        d->waiting.reset();
    }
    d->writeFonts();
    QByteArray kids;
    for (const int page : d->pages) {
        kids += QByteArray::number(page) + " 0 R ";
    }
    d->writeObject(2,
                   "<< /Type /Pages /Kids [" + kids + "] /Count " +
                       QByteArray::number(qsizetype(d->pages.size())) + " >>",
                   nullptr, false);
    QByteArray information = "<< /Title " + pdfTextString(info.title);
    if (!d->options.pdfA && !info.subject.isEmpty()) {
        information += " /Subject " + pdfTextString(info.subject);
    }
    information += " /Creator " + pdfTextString(info.creator) + " /Producer " +
                   pdfTextString(info.producer) + " /CreationDate " + pdfDateString(info.created) +
                   " >>";
    d->writeObject(3, information, nullptr, false);
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R";
    if (d->options.pdfA) {
        d->writePdfA(info, catalog);
    }
    d->writeObject(1, catalog + " >>", nullptr, false);

    const qsizetype xref = d->out.size();
    d->out +=
        "xref\n0 " + QByteArray::number(qsizetype(d->offsets.size())) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < d->offsets.size(); ++i) {
        if (d->offsets[i] < 0) {
            throw Error(Text::tr("The PDF could not be completed"));
        }
        d->out += QByteArray::number(d->offsets[i]).rightJustified(10, '0') + " 00000 n \n";
    }
    const QByteArray id = QCryptographicHash::hash(d->out, QCryptographicHash::Md5).toHex();
    d->out += "trailer\n<< /Size " + QByteArray::number(qsizetype(d->offsets.size())) +
              " /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" +
              QByteArray::number(xref) + "\n%%EOF\n";
    return std::move(d->out);
}

}  // namespace invoice
