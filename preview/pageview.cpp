#include "pageview.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <new>

#include "messagebox.h"
#include "noticebar.h"
#include "pagesetup.h"

namespace invoice {
namespace {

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

}  // namespace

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

PageView::PageView(QWidget* parent)
    : QScrollArea(parent),
      desk_(new DeskWidget(this)),
      outline_(new ElementOutline(
          desk_->sheet, QSizeF(QuickRep1().page.paperWidthMm, QuickRep1().page.paperLengthMm),
          [this] { return current_ + 1; })) {
    setObjectName(QStringLiteral("pageArea"));
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kDesk);
    colours.setColor(QPalette::Base, kDesk);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    setWidget(desk_);
    generator_.setInterval(0);
    connect(&generator_, &QTimer::timeout, this, [this] { generateNext(); });
    layoutSheet();
}

void PageView::showContent(const ReportContent& content) {
    generator_.stop();
    content_ = &content;
    layouts_ = paginate(QuickRep1(), content.table.recordCount());
    pages_.clear();
    pages_.reserve(layouts_.size());
    current_ = 0;
    outline_->clear();
    if (generationStarted) {
        generationStarted();
    }
    showCurrentPage();
    notify();
    generator_.start();
}

void PageView::stopGeneration() {
    generator_.stop();
}

void PageView::continueGeneration() {
    if (!generationFinished()) {
        generator_.start();
    }
}

void PageView::generateNext() {
    if (generationFinished()) {
        generator_.stop();
        return;
    }
    QPicture picture;
    try {
        QPainter painter(&picture);
        const PageDrawing drawing =
            layoutPage(QuickRep1(), *content_, layouts_[pages_.size()], &picture);
        drawPage(painter, drawing, content_->QRImage1);
        if (pageGenerated) {
            pageGenerated(drawing.findings, static_cast<int>(pages_.size()) + 1);
        }
    } catch (const std::bad_alloc&) {
        // The pages made so far stay; the rest are not tried again.
        generator_.stop();
        layouts_.resize(pages_.size());
        showErrorBox(this, QStringLiteral("Not enough memory to lay out page %1 of the preview")
                               .arg(pages_.size() + 1));
        notify();
        return;
    }
    pages_.push_back(std::move(picture));
    if (pages_.size() == 1) {
        showCurrentPage();
    }
    if (generationFinished()) {
        generator_.stop();
    }
    notify();
}

void PageView::showElement(int page, const QRectF& boxMm) {
    goTo(page - 1);
    outline_->outline(page, boxMm);
    const QRect frame = outline_->frame();
    const QPoint middle = desk_->sheet->mapTo(desk_, frame.center());
    ensureVisible(middle.x(), middle.y(), frame.width() / 2 + 50, frame.height() / 2 + 50);
}

void PageView::goTo(int index) {
    const int last = std::max(0, generatedPages() - 1);
    index = std::clamp(index, 0, last);
    if (index == current_) {
        return;
    }
    current_ = index;
    showCurrentPage();
    verticalScrollBar()->setValue(0);
    notify();
}

void PageView::setZoom(ZoomMode mode) {
    zoomMode_ = mode;
    zoom_ = 1.0;
    layoutSheet();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A fitted zoom follows the view's size.
    if (zoomMode_ != ZoomMode::Percent) {
        layoutSheet();
    }
}

// The paper at 100 %, in logical pixels of the screen.
QSizeF PageView::paperPixels() const {
    const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
    return {inches.width() * logicalDpiX(), inches.height() * logicalDpiY()};
}

void PageView::fitZoom() {
    const QSizeF paper = paperPixels();
    const QSize room = maximumViewportSize() - QSize(2 * kSheetMargin, 2 * kSheetMargin);
    if (zoomMode_ == ZoomMode::FitPage) {
        zoom_ = std::min(room.width() / paper.width(), room.height() / paper.height());
    } else if (zoomMode_ == ZoomMode::FitWidth) {
        zoom_ = room.width() / paper.width();
        if (paper.height() * zoom_ > room.height()) {
            // The page is taller than the view: the vertical scroll bar takes its room.
            const int bar =
                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
            zoom_ = (room.width() - bar) / paper.width();
        }
    }
    zoom_ = std::max(zoom_, 0.05);
}

void PageView::layoutSheet() {
    if (zoomMode_ != ZoomMode::Percent) {
        fitZoom();
    }
    const QSizeF paper = paperPixels() * zoom_;
    desk_->setSheetSize(QSize(qRound(paper.width()), qRound(paper.height())));
    showCurrentPage();
    notify();
}

void PageView::showCurrentPage() {
    QPicture picture;
    if (current_ < generatedPages()) {
        picture = pages_[static_cast<size_t>(current_)];
    }
    // The pictures are recorded at the resolution QPicture reports, not the screen's.
    const QPicture reference;
    desk_->sheet->show(picture, zoom_ * logicalDpiX() / reference.logicalDpiX(),
                       zoom_ * logicalDpiY() / reference.logicalDpiY());
}

void PageView::notify() {
    if (changed) {
        changed();
    }
}

}  // namespace invoice
