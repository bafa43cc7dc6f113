#include "previewwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "error.h"
#include "noticebar.h"

namespace invoice {
namespace {

// ---- The page file ----
//
// "INVOICE-PAGES" (13 bytes), the format version (quint32), then the invoice the pages show:
// the field definitions of the line table (count, then name, type and size of each), the rows
// (count, then every field of every row: a quint8 0 for no value, or 1 and the value as a
// QString, a double or a qint32 by the field's type), the captions (count, then name and text
// of each, by name) and the picture. Qt 6.0 stream encoding throughout.

constexpr char kMagic[] = "INVOICE-PAGES";
constexpr int kMagicSize = sizeof(kMagic) - 1;
constexpr quint32 kFormatVersion = 1;
constexpr qint32 kMaxRows = 1'000'000;
constexpr qint32 kMaxCaptions = 10'000;
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

void writeContent(QDataStream& out, const ReportContent& content) {
    out.writeRawData(kMagic, kMagicSize);
    out << kFormatVersion;
    const MemoryTable& table = content.table;
    const std::vector<MemFieldDef>& fields = table.fieldDefs();
    out << static_cast<qint32>(fields.size());
    for (const MemFieldDef& field : fields) {
        out << field.name << static_cast<qint32>(field.type) << static_cast<qint32>(field.size);
    }
    out << static_cast<qint32>(table.recordCount());
    for (int row = 0; row < table.recordCount(); ++row) {
        for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
            const QVariant& value = table.valueAt(row, f);
            if (value.isNull()) {
                out << quint8(0);
                continue;
            }
            out << quint8(1);
            switch (fields[static_cast<size_t>(f)].type) {
                case MemFieldType::String:
                    out << value.toString();
                    break;
                case MemFieldType::Float:
                    out << value.toDouble();
                    break;
                case MemFieldType::Integer:
                    out << static_cast<qint32>(value.toInt());
                    break;
            }
        }
    }
    QStringList names = content.captions.keys();
    names.sort();
    out << static_cast<qint32>(names.size());
    for (const QString& name : names) {
        out << name << content.captions.value(name);
    }
    content.QRImage1.save(out);
}

ReportContent readContent(QDataStream& in, const QString& fileName) {
    const auto damaged = [&fileName] {
        return Error(QStringLiteral("The page file %1 is damaged").arg(fileName));
    };
    const auto check = [&] {
        if (in.status() != QDataStream::Ok) {
            throw damaged();
        }
    };

    char magic[kMagicSize] = {};
    if (in.readRawData(magic, kMagicSize) != kMagicSize ||
        std::memcmp(magic, kMagic, kMagicSize) != 0) {
        throw Error(QStringLiteral("%1 is not a page file of the print preview").arg(fileName));
    }
    quint32 version = 0;
    in >> version;
    check();
    if (version != kFormatVersion) {
        throw Error(QStringLiteral("The page file %1 has format version %2; this program reads "
                                   "version %3 only")
                        .arg(fileName)
                        .arg(version)
                        .arg(kFormatVersion));
    }

    ReportContent content;
    MemoryTable& table = content.table;
    const std::vector<MemFieldDef>& fields = table.fieldDefs();
    qint32 fieldCount = 0;
    in >> fieldCount;
    check();
    if (fieldCount != static_cast<qint32>(fields.size())) {
        throw damaged();
    }
    for (const MemFieldDef& field : fields) {
        QString name;
        qint32 type = 0;
        qint32 size = 0;
        in >> name >> type >> size;
        check();
        if (name != field.name || type != static_cast<qint32>(field.type) || size != field.size) {
            throw damaged();
        }
    }

    qint32 rows = 0;
    in >> rows;
    check();
    // Every field of a row takes at least its one-byte marker.
    if (rows < 0 || rows > kMaxRows || qint64{rows} * fieldCount > in.device()->bytesAvailable()) {
        throw damaged();
    }
    table.open();
    for (int row = 0; row < rows; ++row) {
        table.append();
        for (int f = 0; f < fieldCount; ++f) {
            quint8 present = 0;
            in >> present;
            check();
            if (present == 0) {
                continue;
            }
            if (present != 1) {
                throw damaged();
            }
            MemField field = table.field(f);
            switch (fields[static_cast<size_t>(f)].type) {
                case MemFieldType::String: {
                    QString text;
                    in >> text;
                    check();
                    field.setAsString(text);
                    // A text longer than its field was never written by this program.
                    if (table.valueAt(row, f).toString() != text) {
                        throw damaged();
                    }
                    break;
                }
                case MemFieldType::Float: {
                    double number = 0;
                    in >> number;
                    check();
                    field.setAsFloat(number);
                    break;
                }
                case MemFieldType::Integer: {
                    qint32 number = 0;
                    in >> number;
                    check();
                    field.setAsFloat(number);
                    break;
                }
            }
        }
        table.post();
    }

    qint32 captions = 0;
    in >> captions;
    check();
    if (captions < 0 || captions > kMaxCaptions) {
        throw damaged();
    }
    for (int i = 0; i < captions; ++i) {
        QString name;
        QString text;
        in >> name >> text;
        check();
        content.captions.insert(name, text);
    }

    try {
        content.QRImage1 = Picture::load(in);
    } catch (const Error&) {
        throw Error(QStringLiteral("The picture in the page file %1 is damaged").arg(fileName));
    }
    if (!in.atEnd()) {
        throw damaged();
    }
    return content;
}

// ---- Messages ----

// As the main window's boxes: the program's name as the title, a full stop after the message.
QString boxTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    name = name.left(name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

void showBox(QWidget* parent, QMessageBox::Icon icon, QString message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        message += u'.';
    }
    QMessageBox box(icon, boxTitle(), message, QMessageBox::Ok, parent);
    box.exec();
}

// ---- The page view ----

constexpr int kSheetMargin = 16;  // grey around the sheet, logical pixels
constexpr int kShadow = 4;
const QColor kDesk(0xd8, 0xd8, 0xd8);

// One sheet of paper: white, with the page's picture drawn on it at the zoom, from vector data
// so that it stays sharp on a high-density screen.
class SheetWidget : public QWidget {
  public:
    explicit SheetWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void show(QPicture picture, double scaleX, double scaleY) {
        picture_ = std::move(picture);
        scaleX_ = scaleX;
        scaleY_ = scaleY;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        painter.scale(scaleX_, scaleY_);
        painter.drawPicture(0, 0, picture_);
    }

  private:
    QPicture picture_;
    double scaleX_ = 1;
    double scaleY_ = 1;
};

// The desk the sheet lies on: it frames the sheet and casts its shadow.
class DeskWidget : public QWidget {
  public:
    explicit DeskWidget(QWidget* parent) : QWidget(parent), sheet(new SheetWidget(this)) {
        sheet->setObjectName(QStringLiteral("sheet"));
    }

    void setSheetSize(QSize size) {
        resize(size + QSize(2 * kSheetMargin, 2 * kSheetMargin));
        sheet->setGeometry(kSheetMargin, kSheetMargin, size.width(), size.height());
        update();
    }

    SheetWidget* const sheet;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kDesk);
        const QRect paper = sheet->geometry();
        painter.fillRect(paper.translated(kShadow, kShadow), QColor(0x90, 0x90, 0x90));
        painter.setPen(QColor(0x70, 0x70, 0x70));
        painter.drawRect(paper.adjusted(-1, -1, 0, 0));
    }
};

// The scroll area tells when its size changes, so that a fitted zoom follows the window.
class DeskScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    std::function<void()> resized;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (resized) {
            resized();
        }
    }
};

// Printers painted on now; one printer serves one print at a time.
std::set<const QPrinter*>& printersInUse() {
    static std::set<const QPrinter*> printers;
    return printers;
}

QPrinter* theSharedPrinter = nullptr;

void deleteSharedPrinter() {
    delete theSharedPrinter;
    theSharedPrinter = nullptr;
}

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

// ---- Icons of the commands the style has none for; a desktop's icon theme goes first ----

// Draws on a 24 × 24 grid, at every size a tool bar asks for.
QIcon drawnIcon(const char* themeName, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return QIcon::fromTheme(QLatin1String(themeName), icon);
}

const QColor kInk(0x30, 0x30, 0x30);

// A sheet with lines of text.
void drawSheet(QPainter& p, const QRectF& sheet) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    for (double y = sheet.top() + 3.5; y < sheet.bottom() - 2; y += 3) {
        p.drawLine(QPointF(sheet.left() + 2.5, y), QPointF(sheet.right() - 2.5, y));
    }
}

void drawArrowHead(QPainter& p, QPointF tip, double dx, double dy) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xc0));
    const QPointF across(-dy * 3.5, dx * 3.5);
    const QPointF back(-dx * 4.5, -dy * 4.5);
    p.drawPolygon(QPolygonF{tip, tip + back + across, tip + back - across});
}

QIcon fitPageIcon() {
    return drawnIcon("zoom-fit-best", [](QPainter& p) {
        drawSheet(p, QRectF(7.5, 4.5, 9, 15));
        p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
        p.setBrush(Qt::NoBrush);
        for (const QPointF corner :
             {QPointF(2, 2), QPointF(22, 2), QPointF(2, 22), QPointF(22, 22)}) {
            const double sx = corner.x() < 12 ? 1 : -1;
            const double sy = corner.y() < 12 ? 1 : -1;
            p.drawPolyline(
                QPolygonF{corner + QPointF(0, sy * 5), corner, corner + QPointF(sx * 5, 0)});
        }
    });
}

QIcon fitWidthIcon() {
    return drawnIcon("zoom-fit-width", [](QPainter& p) {
        drawSheet(p, QRectF(5.5, 3.5, 13, 18));
        p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        drawArrowHead(p, QPointF(1, 12), -1, 0);
        drawArrowHead(p, QPointF(23, 12), 1, 0);
    });
}

QIcon actualSizeIcon() {
    return drawnIcon("zoom-original", [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 4.5, 21, 15), 2, 2);
        QFont font;
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x20, 0x60, 0xc0));
        p.drawText(QRectF(1.5, 4.5, 21, 15), Qt::AlignCenter, QStringLiteral("1:1"));
    });
}

void drawPrinter(QPainter& p) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 11, 7));  // paper going in
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 11, 7));  // the printed sheet
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(QPointF(8.5, 17.5), QPointF(15.5, 17.5));
    p.drawLine(QPointF(8.5, 19.5), QPointF(13.5, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0xc0, 0x40));
    p.drawEllipse(QPointF(18.5, 11), 1, 1);
}

QIcon printIcon() {
    return drawnIcon("document-print", drawPrinter);
}

QIcon printerSetupIcon() {
    return drawnIcon("document-page-setup", [](QPainter& p) {
        p.save();
        p.scale(0.8, 0.8);
        drawPrinter(p);
        p.restore();
        // A cog: the printer's settings.
        p.setPen(QPen(kInk, 2.2));
        const QPointF centre(18, 18);
        for (int i = 0; i < 8; ++i) {
            QLineF tooth(centre, centre + QPointF(5, 0));
            tooth.setAngle(i * 45.0);
            p.drawLine(tooth);
        }
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(0xe0, 0xe0, 0xe0));
        p.drawEllipse(centre, 3.5, 3.5);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 1.3, 1.3);
    });
}

QIcon pdfIcon() {
    return drawnIcon("document-export", [](QPainter& p) {
        drawSheet(p, QRectF(4.5, 1.5, 15, 21));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc0, 0x20, 0x20));
        p.drawRect(QRectF(2, 13, 20, 8));
        QFont font;
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 13, 20, 8), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

// One run of the report on a printer.
struct PrintJob {
    QPrinter* printer = nullptr;
    ReportContent content;
    std::vector<PageLayout> layouts;
    std::vector<int> sequence;  // the pages to print, in order, as indexes into layouts
    size_t done = 0;
    QPainter painter;
    QPointer<QProgressDialog> progress;

    ~PrintJob() {
        if (painter.isActive()) {
            printer->abort();
            painter.end();
        }
        if (printer) {
            printersInUse().erase(printer);
        }
        if (progress) {
            progress->hide();
            progress->deleteLater();
        }
    }
};

}  // namespace

struct PreviewWindow::Private {
    enum class ZoomMode { Percent, FitPage, FitWidth };

    PreviewWindow* q;
    ReportContent content;
    std::vector<PageLayout> layouts;
    std::vector<QPicture> pages;
    int current = 0;  // index into pages
    QTimer generator;
    QTimer printTimer;
    std::unique_ptr<PrintJob> job;

    ZoomMode zoomMode = ZoomMode::Percent;
    double zoom = 1.0;

    DeskScrollArea* scroll = nullptr;
    DeskWidget* desk = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* pageLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QAction* printerSetupAction = nullptr;
    QAction* printAction = nullptr;
    QString lastFolder;
    NoticeBar* notices = nullptr;
    ElementOutline* outline = nullptr;

    Private(PreviewWindow* window, ReportContent c) : q(window), content(std::move(c)) {}

    bool finished() const { return pages.size() == layouts.size(); }

    // ---- Generation ----

    void startGeneration() {
        generator.stop();
        layouts = paginate(QuickRep1(), content.table.recordCount());
        pages.clear();
        pages.reserve(layouts.size());
        current = 0;
        notices->clear();
        outline->clear();
        showCurrentPage();
        updateStatus();
        generator.start();
    }

    void generateNext() {
        if (finished()) {
            generator.stop();
            return;
        }
        QPicture picture;
        {
            QPainter painter(&picture);
            const PageDrawing drawing =
                layoutPage(QuickRep1(), content, layouts[pages.size()], &picture);
            drawPage(painter, drawing, content.QRImage1);
            notices->addPage(drawing.findings, static_cast<int>(pages.size()) + 1);
        }
        pages.push_back(std::move(picture));
        if (pages.size() == 1) {
            showCurrentPage();
        }
        if (finished()) {
            generator.stop();
        }
        updateStatus();
    }

    // ---- The page shown ----

    // The paper at 100 %, in logical pixels of the screen.
    QSizeF paperPixels() const {
        const PageDef& page = QuickRep1().page;
        return {page.paperWidthMm / 25.4 * q->logicalDpiX(),
                page.paperLengthMm / 25.4 * q->logicalDpiY()};
    }

    void fitZoom() {
        const QSizeF paper = paperPixels();
        const QSize room =
            scroll->maximumViewportSize() - QSize(2 * kSheetMargin, 2 * kSheetMargin);
        if (zoomMode == ZoomMode::FitPage) {
            zoom = std::min(room.width() / paper.width(), room.height() / paper.height());
        } else if (zoomMode == ZoomMode::FitWidth) {
            zoom = room.width() / paper.width();
            if (paper.height() * zoom > room.height()) {
                // The page is taller than the window: the vertical scroll bar takes its room.
                const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                             scroll->verticalScrollBar());
                zoom = (room.width() - bar) / paper.width();
            }
        }
        zoom = std::max(zoom, 0.05);
    }

    void layoutSheet() {
        if (zoomMode != ZoomMode::Percent) {
            fitZoom();
        }
        const QSizeF paper = paperPixels() * zoom;
        desk->setSheetSize(QSize(qRound(paper.width()), qRound(paper.height())));
        showCurrentPage();
        updateStatus();
    }

    void setZoom(ZoomMode mode) {
        zoomMode = mode;
        zoom = 1.0;
        layoutSheet();
    }

    void showCurrentPage() {
        QPicture picture;
        if (current < static_cast<int>(pages.size())) {
            picture = pages[static_cast<size_t>(current)];
        }
        // The pictures are recorded at the resolution QPicture reports, not the screen's.
        const QPicture reference;
        desk->sheet->show(picture, zoom * q->logicalDpiX() / reference.logicalDpiX(),
                          zoom * q->logicalDpiY() / reference.logicalDpiY());
    }

    void goTo(int index) {
        const int last = std::max(0, static_cast<int>(pages.size()) - 1);
        index = std::clamp(index, 0, last);
        if (index == current) {
            return;
        }
        current = index;
        showCurrentPage();
        scroll->verticalScrollBar()->setValue(0);
        updateStatus();
    }

    void updateStatus() {
        const int generated = static_cast<int>(pages.size());
        pageLabel->setText(
            QStringLiteral("Page %1 of %2").arg(generated == 0 ? 0 : current + 1).arg(generated));
        zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
        const bool done = finished();
        progressLabel->setVisible(!done);
        progressBar->setVisible(!done);
        if (!done) {
            const int total = static_cast<int>(layouts.size());
            progressLabel->setText(
                QStringLiteral("Generating page %1 of %2…").arg(generated + 1).arg(total));
            progressBar->setRange(0, total);
            progressBar->setValue(generated);
        }
        printerSetupAction->setEnabled(done);
        printAction->setEnabled(done);
    }

    // ---- Commands ----

    void printerSetup() {
        QPrinter& printer = sharedPrinter();
        if (printersInUse().count(&printer) != 0) {
            showBox(q, QMessageBox::Warning,
                    QStringLiteral("The printer is busy with another print; try again when it "
                                   "has finished"));
            return;
        }
        QPrintDialog dialog(&printer, q);
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        dialog.setOptions(
            QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
            QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
        dialog.setMinMax(1, static_cast<int>(pages.size()));
        dialog.exec();
    }

    void print() {
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            showBox(q, QMessageBox::Warning,
                    QStringLiteral("No printer is installed. Install a printer to print the "
                                   "invoice, or export it to PDF"));
            return;
        }
        try {
            q->printOn(sharedPrinter());
        } catch (const Error& e) {
            showBox(q, QMessageBox::Critical, e.message());
        }
    }

    void printNext() {
        PrintJob& j = *job;
        try {
            if (j.done > 0 && !j.printer->newPage()) {
                throw Error(QStringLiteral("A new page could not be started on the printer"));
            }
            paintPage(j.painter, QuickRep1(), j.content,
                      j.layouts[static_cast<size_t>(j.sequence[j.done])]);
            ++j.done;
            if (j.done == j.sequence.size()) {
                printTimer.stop();
                if (!j.painter.end()) {
                    throw Error(QStringLiteral("The printer could not complete the print"));
                }
                job.reset();
                return;
            }
            if (j.progress) {
                j.progress->setValue(static_cast<int>(j.done));
                j.progress->setLabelText(QStringLiteral("Printing page %1 of %2…")
                                             .arg(j.done + 1)
                                             .arg(j.sequence.size()));
            }
        } catch (const Error& e) {
            printTimer.stop();
            job.reset();
            showBox(q, QMessageBox::Critical, e.message());
        }
    }

    void cancelPrint() {
        printTimer.stop();
        job.reset();
    }

    QString askFileName(bool save, const QString& caption, const QString& filter,
                        const QString& suffix) {
        QString name = save ? QFileDialog::getSaveFileName(q, caption, lastFolder, filter)
                            : QFileDialog::getOpenFileName(q, caption, lastFolder, filter);
        if (name.isEmpty()) {
            return name;
        }
        if (save && QFileInfo(name).suffix().isEmpty()) {
            name += u'.' + suffix;
        }
        lastFolder = QFileInfo(name).absolutePath();
        return name;
    }

    void runFileCommand(bool save, const QString& caption, const QString& filter,
                        const QString& suffix, const std::function<void(const QString&)>& command) {
        const QString name = askFileName(save, caption, filter, suffix);
        if (name.isEmpty()) {
            return;
        }
        try {
            command(name);
        } catch (const Error& e) {
            showBox(q, QMessageBox::Critical, e.message());
        }
    }

    QAction* addCommand(QToolBar* toolBar, const char* objectName, const QString& text,
                        const QIcon& icon, const QList<QKeySequence>& keys,
                        std::function<void()> run, bool iconOnly = false) {
        auto* action = new QAction(icon, text, q);
        action->setObjectName(QLatin1String(objectName));
        action->setShortcuts(keys);
        QString tip = text;
        if (!keys.isEmpty()) {
            tip += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
        }
        action->setToolTip(tip);
        QObject::connect(action, &QAction::triggered, q, std::move(run));
        toolBar->addAction(action);
        if (iconOnly) {
            if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
        }
        q->addAction(action);  // the keys work also when the tool bar is hidden
        return action;
    }

    void buildWindow() {
        q->setWindowTitle(QStringLiteral("Print Preview"));
        q->resize(1000, 800);

        scroll = new DeskScrollArea(q);
        scroll->setObjectName(QStringLiteral("pageArea"));
        scroll->setAlignment(Qt::AlignCenter);
        scroll->setWidgetResizable(false);
        QPalette palette = scroll->palette();
        palette.setColor(QPalette::Window, kDesk);
        palette.setColor(QPalette::Base, kDesk);
        scroll->setPalette(palette);
        scroll->viewport()->setAutoFillBackground(true);
        desk = new DeskWidget(scroll);
        scroll->setWidget(desk);
        scroll->resized = [this] {
            if (zoomMode != ZoomMode::Percent) {
                layoutSheet();
            }
        };
        // What the pages lose, above them; a line chosen shows its page and frames its element.
        auto* page = new QWidget(q);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        notices = new NoticeBar(page);
        column->addWidget(notices);
        column->addWidget(scroll);
        q->setCentralWidget(page);
        const PageDef& paper = QuickRep1().page;
        outline = new ElementOutline(desk->sheet, QSizeF(paper.paperWidthMm, paper.paperLengthMm),
                                     [this] { return current + 1; });
        notices->chosen = [this](const Finding& finding) {
            goTo(finding.page - 1);
            outline->outline(finding.page, finding.boxMm);
            const QRect frame = outline->frame();
            const QPoint middle = desk->sheet->mapTo(desk, frame.center());
            scroll->ensureVisible(middle.x(), middle.y(), frame.width() / 2 + 50,
                                  frame.height() / 2 + 50);
        };

        auto* bar = new QToolBar(QStringLiteral("Preview"), q);
        bar->setObjectName(QStringLiteral("previewToolBar"));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->toggleViewAction()->setEnabled(false);
        q->addToolBar(bar);
        const QWidget* w = q;
        addCommand(bar, "zoomFitAction", QStringLiteral("Fit Page"), fitPageIcon(),
                   {QKeySequence(Qt::Key_F)}, [this] { setZoom(ZoomMode::FitPage); });
        addCommand(bar, "zoom100Action", QStringLiteral("100 %"), actualSizeIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::Key_1)},
                   [this] { setZoom(ZoomMode::Percent); });
        addCommand(bar, "zoomWidthAction", QStringLiteral("Fit Width"), fitWidthIcon(),
                   {QKeySequence(Qt::Key_W)}, [this] { setZoom(ZoomMode::FitWidth); });
        bar->addSeparator();
        // The arrows speak for themselves; their names are in the tool tips.
        addCommand(
            bar, "firstPageAction", QStringLiteral("First Page"),
            themeIcon(w, "go-first", QStyle::SP_MediaSkipBackward),
            {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            [this] { goTo(0); }, true);
        addCommand(
            bar, "previousPageAction", QStringLiteral("Previous Page"),
            themeIcon(w, "go-previous", QStyle::SP_ArrowLeft), {QKeySequence(Qt::Key_PageUp)},
            [this] { goTo(current - 1); }, true);
        addCommand(
            bar, "nextPageAction", QStringLiteral("Next Page"),
            themeIcon(w, "go-next", QStyle::SP_ArrowRight), {QKeySequence(Qt::Key_PageDown)},
            [this] { goTo(current + 1); }, true);
        addCommand(
            bar, "lastPageAction", QStringLiteral("Last Page"),
            themeIcon(w, "go-last", QStyle::SP_MediaSkipForward),
            {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
            [this] { goTo(static_cast<int>(pages.size()) - 1); }, true);
        bar->addSeparator();
        printerSetupAction = addCommand(
            bar, "printerSetupAction", QStringLiteral("Printer Setup…"), printerSetupIcon(),
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, [this] { printerSetup(); });
        printAction = addCommand(bar, "printAction", QStringLiteral("Print"), printIcon(),
                                 {QKeySequence::Print}, [this] { print(); });
        bar->addSeparator();
        const QString pageFiles = QStringLiteral("Invoice page files (*.ipf)");
        addCommand(bar, "savePagesAction", QStringLiteral("Save Pages…"),
                   themeIcon(w, "document-save", QStyle::SP_DialogSaveButton), {QKeySequence::Save},
                   [this, pageFiles] {
                       runFileCommand(true, QStringLiteral("Save Pages"), pageFiles,
                                      QStringLiteral("ipf"),
                                      [this](const QString& name) { q->savePages(name); });
                   });
        addCommand(bar, "loadPagesAction", QStringLiteral("Load Pages…"),
                   themeIcon(w, "document-open", QStyle::SP_DialogOpenButton), {QKeySequence::Open},
                   [this, pageFiles] {
                       runFileCommand(false, QStringLiteral("Load Pages"), pageFiles,
                                      QStringLiteral("ipf"),
                                      [this](const QString& name) { q->loadPages(name); });
                   });
        addCommand(bar, "exportPdfAction", QStringLiteral("Export PDF…"), pdfIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] {
                       runFileCommand(true, QStringLiteral("Export to PDF"),
                                      QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"),
                                      [this](const QString& name) { q->exportPdf(name); });
                   });
        bar->addSeparator();
        addCommand(bar, "closeAction", QStringLiteral("Close"),
                   themeIcon(w, "window-close", QStyle::SP_DialogCloseButton),
                   {QKeySequence(Qt::Key_Escape)}, [this] { q->close(); });

        progressLabel = new QLabel(q);
        progressLabel->setObjectName(QStringLiteral("progressLabel"));
        progressBar = new QProgressBar(q);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setMaximumWidth(200);
        progressBar->setTextVisible(false);
        pageLabel = new QLabel(q);
        pageLabel->setObjectName(QStringLiteral("pageLabel"));
        zoomLabel = new QLabel(q);
        zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
        zoomLabel->setMinimumWidth(
            pageLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 %")));
        zoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        q->statusBar()->addWidget(progressLabel);
        q->statusBar()->addWidget(progressBar);
        q->statusBar()->addPermanentWidget(pageLabel);
        q->statusBar()->addPermanentWidget(zoomLabel);
    }
};

PreviewWindow::PreviewWindow(ReportContent content, QWidget* parent)
    : QMainWindow(parent), d(std::make_unique<Private>(this, std::move(content))) {
    d->buildWindow();
    d->generator.setInterval(0);
    connect(&d->generator, &QTimer::timeout, this, [this] { d->generateNext(); });
    d->printTimer.setInterval(0);
    connect(&d->printTimer, &QTimer::timeout, this, [this] { d->printNext(); });
    d->layoutSheet();
    d->startGeneration();
    d->scroll->setFocus();
}

PreviewWindow::~PreviewWindow() {
    d->generator.stop();
    d->printTimer.stop();
    d->job.reset();
    // The page area calls back into d when it is resized; it goes first.
    delete takeCentralWidget();
}

int PreviewWindow::pageCount() const {
    return static_cast<int>(d->pages.size());
}

bool PreviewWindow::generationFinished() const {
    return d->finished();
}

int PreviewWindow::currentPage() const {
    return d->pages.empty() ? 0 : d->current + 1;
}

double PreviewWindow::zoomPercent() const {
    return d->zoom * 100;
}

void PreviewWindow::savePages(const QString& fileName) const {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("Cannot create file %1. %2").arg(fileName, file.errorString()));
    }
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    writeContent(out, d->content);
    if (out.status() != QDataStream::Ok || !file.commit()) {
        throw Error(QStringLiteral("Cannot write file %1. %2").arg(fileName, file.errorString()));
    }
}

void PreviewWindow::loadPages(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Cannot open file %1. %2").arg(fileName, file.errorString()));
    }
    QDataStream in(&file);
    in.setVersion(kStreamVersion);
    ReportContent content = readContent(in, fileName);
    d->content = std::move(content);
    d->startGeneration();
}

void PreviewWindow::exportPdf(const QString& fileName) const {
    writePdf(QuickRep1(), d->content, fileName);
}

void PreviewWindow::printOn(QPrinter& printer) {
    if (d->job || printersInUse().count(&printer) != 0) {
        throw Error(QStringLiteral(
            "The printer is busy with another print; try again when it has finished"));
    }
    auto job = std::make_unique<PrintJob>();
    job->content = d->content;
    job->layouts = paginate(QuickRep1(), job->content.table.recordCount());
    const int count = static_cast<int>(job->layouts.size());

    std::vector<int> chosen;
    switch (printer.printRange()) {
        case QPrinter::PageRange: {
            const QPageRanges ranges = printer.pageRanges();
            for (int page = 1; page <= count; ++page) {
                if (ranges.isEmpty() || ranges.contains(page)) {
                    chosen.push_back(page - 1);
                }
            }
            break;
        }
        case QPrinter::CurrentPage:
            chosen.push_back(std::clamp(d->current, 0, count - 1));
            break;
        case QPrinter::AllPages:
        case QPrinter::Selection:
            for (int page = 0; page < count; ++page) {
                chosen.push_back(page);
            }
            break;
    }
    if (chosen.empty()) {
        throw Error(QStringLiteral("The invoice has %1 pages; the page range of the printer "
                                   "holds none of them")
                        .arg(count));
    }
    // A printer that cannot make copies itself is sent every copy.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) {
            job->sequence.insert(job->sequence.end(), chosen.begin(), chosen.end());
        }
    } else {
        for (int page : chosen) {
            job->sequence.insert(job->sequence.end(), static_cast<size_t>(copies), page);
        }
    }

    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Commercial invoice"));
    if (!job->painter.begin(&printer)) {
        throw Error(
            QStringLiteral("The printer %1 could not be opened").arg(printer.printerName()));
    }
    job->printer = &printer;
    printersInUse().insert(&printer);

    auto* progress = new QProgressDialog(this);
    progress->setObjectName(QStringLiteral("printProgress"));
    progress->setWindowTitle(QStringLiteral("Print"));
    progress->setLabelText(QStringLiteral("Printing page 1 of %1…").arg(job->sequence.size()));
    progress->setRange(0, static_cast<int>(job->sequence.size()));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this] { d->cancelPrint(); });
    progress->show();
    job->progress = progress;

    d->job = std::move(job);
    d->printTimer.start();
}

bool PreviewWindow::printing() const {
    return d->job != nullptr;
}

QPrinter& PreviewWindow::sharedPrinter() {
    if (!theSharedPrinter) {
        theSharedPrinter = new QPrinter(QPrinter::HighResolution);
        theSharedPrinter->setPageSize(QPageSize(QPageSize::Letter));
        // Printers belong to the application's platform: they go before it does.
        qAddPostRoutine(deleteSharedPrinter);
    }
    return *theSharedPrinter;
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    d->generator.stop();
    d->cancelPrint();
    QMainWindow::closeEvent(event);
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!d->finished()) {
        d->generator.start();
    }
}

}  // namespace invoice
