/*
 * Shows the generated invoice as a column of sheets in a scroll area, laying out one page per idle
 * turn of the event loop. showContent paginates the content and starts a zero-interval timer; each
 * generateNext lays out one page, reports its findings, searches it and grows the desk. The desk
 * widget paints through paintDesk. Each sheet comes from a least-recently-used image cache kept
 * within a byte budget, or, when too large to keep, only its visible part is rendered. Zoom, the
 * current page, the pre-print outline and the search's marks all place themselves through
 * pageRect; changed and matchesChanged tell the window what moved.
 */
#include "pageview.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "draw.h"
#include "messagebox.h"
#include "noticebar.h"
#include "pagesetup.h"

namespace invoice {
namespace {

// The texts of the page view.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::PageView)
};

// Also the gap between sheets: each sheet's top lies its height plus 16 below the one before.
constexpr int kSheetMargin = 16;  // grey around and between the sheets, logical pixels
// The shadow's offset to the right of and below each sheet.
constexpr int kShadow = 4;
const QColor kDesk(0xd8, 0xd8, 0xd8);
// The match colours are translucent, their alpha the fourth value, so the text beneath stays
// readable; the chosen match is more opaque.
const QColor kMatch(0xff, 0xd0, 0x00, 0x70);
const QColor kChosenMatch(0xff, 0x80, 0x00, 0xa0);

// The zoom's ladder, as the desktop's viewers climb it.
constexpr double kZoomSteps[] = {0.1, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75,
                                 1.0, 1.25, 1.5,     2.0, 3.0,     4.0};

// Sheets are kept as images up to this size each and this much in all; a larger sheet (a high
// zoom on a high-density screen) is painted part by part as it comes into view.
constexpr qint64 kLargestKeptImage = 48LL << 20;
// 48 MiB and 192 MiB: a sheet of 4000 × 5600 device pixels needs 4000 × 5600 × 4 bytes ≈ 85 MiB
// and is painted in parts, while one of 1600 × 2200 (≈ 13 MiB) is kept, with room for about
// fourteen such.
constexpr qint64 kKeptImages = 192LL << 20;

// One wheel notch.
constexpr int kWheelNotch = 120;

// The text with each run of blanks made one blank.
QString oneBlankARun(const QString& text) {
    // Blanks of any kind, line breaks too, are folded, not trimmed: "  a \n b" gives " a b".
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!blank) {
                result += u' ';
            }
            blank = true;
        } else {
            result += c;
            blank = false;
        }
    }
    return result;
}

// Whether two drawing operations are lines of one element's text.
bool sameText(const DrawOp& a, const DrawOp& b) {
    // Consecutive operations of one element's text share element, row and rect; searchPage joins
    // such a run into one text.
    return a.kind == DrawOp::Kind::Text && b.kind == DrawOp::Kind::Text && a.element == b.element &&
           a.row == b.row && a.rect == b.rect;
}

}  // namespace

// The desk the sheets lie on: it paints them (with their shadows and the search's marks) as
// they come into view.
class DeskWidget : public QWidget {
  public:
    DeskWidget(PageView* view, QWidget* parent) : QWidget(parent), view_(view) {
        setObjectName(QStringLiteral("desk"));
        // paintDesk fills every area it is asked for, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        view_->paintDesk(painter, event->rect());
    }

  private:
    PageView* view_;
};

// The outline counts pages from 1 and pageRect from 0, hence page - 1 in the lambda; its paper
// size is the report's paper in millimetres.
PageView::PageView(QWidget* parent)
    : QScrollArea(parent),
      desk_(new DeskWidget(this, this)),
      outline_(new ElementOutline(
          desk_, QSizeF(QuickRep1().page.paperWidthMm, QuickRep1().page.paperLengthMm),
          [this](int page) { return pageRect(page - 1); })) {
    setObjectName(QStringLiteral("pageArea"));
    setAlignment(Qt::AlignCenter);
    // The desk keeps the size layoutDesk gives it rather than following the viewport.
    setWidgetResizable(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kDesk);
    colours.setColor(QPalette::Base, kDesk);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    setWidget(desk_);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    // With interval 0 the timer fires whenever the event loop has no other events, so pages are
    // laid out one at a time while the window keeps answering input.
    generator_.setInterval(0);
    connect(&generator_, &QTimer::timeout, this, [this] { generateNext(); });
    layoutDesk();
}

PageView::~PageView() = default;

void PageView::showContent(const ReportContent& content) {
    // Stopped first so no page of the earlier content is laid out against the new layouts.
    generator_.stop();
    // Only a pointer is kept: content must outlive its display here, since later pages and every
    // repaint read it.
    content_ = &content;
    layouts_ = paginate(QuickRep1(), content.table.recordCount());
    pages_.clear();
    pages_.reserve(layouts_.size());
    current_ = 0;
    outline_->clear();
    // The cached images show the old pages.
    dropImages();
    matches_.clear();
    currentMatch_ = -1;
    if (generationStarted) {
        generationStarted();
    }
    if (matchesChanged) {
        matchesChanged();
    }
    layoutDesk();
    scrollTo(0);
    desk_->update();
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
    // Pages come in order: the next to lay out follows those already made.
    const auto index = static_cast<int>(pages_.size());
    PageDrawing drawing;
    try {
        drawing = layoutPage(QuickRep1(), *content_, layouts_[static_cast<size_t>(index)],
                             &layoutDevice_);
    } catch (const std::bad_alloc&) {
        // The pages made so far stay; the rest are not tried again.
        generator_.stop();
        // The layouts are cut to the pages already made, so from here layouts_ and pages_ have the
        // same count and the column holds only those pages.
        layouts_.resize(pages_.size());
        showErrorBox(
            this, Text::tr("Not enough memory to lay out page %1 of the preview").arg(index + 1));
        layoutDesk();
        notify();
        return;
    }
    if (pageGenerated) {
        // The findings go out before the drawing is moved into pages_; the page numbers given out
        // start at 1.
        pageGenerated(drawing.findings, index + 1);
    }
    pages_.push_back(std::move(drawing));
    // A search already typed also covers each page as it arrives; matchesChanged fires only when
    // this page added matches.
    if (!searchText_.isEmpty()) {
        const int before = matchCount();
        searchPage(index);
        if (matchCount() != before && matchesChanged) {
            matchesChanged();
        }
    }
    if (generationFinished()) {
        generator_.stop();
    }
    layoutDesk();
    // Only the new sheet is repainted here; layoutDesk repaints the whole desk only when its size
    // changed.
    desk_->update(pageRect(index));
}

// ---- Geometry ----

// The paper at 100 %, in logical pixels of the screen.
QSizeF PageView::paperPixels() const {
    const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
    // Example: paper 8.27 inches wide at 96 logical dots per inch gives about 794 pixels at 100 %.
    return {inches.width() * logicalDpiX(), inches.height() * logicalDpiY()};
}

QSize PageView::sheetSize() const {
    const QSizeF paper = paperPixels() * zoom_;
    return {qRound(paper.width()), qRound(paper.height())};
}

QRect PageView::pageRect(int index) const {
    const QSize sheet = sheetSize();
    // Example: sheets 1123 pixels high put index 2's top at 16 + 2 × 1139 = 2294.
    return {kSheetMargin, kSheetMargin + index * (sheet.height() + kSheetMargin), sheet.width(),
            sheet.height()};
}

QWidget* PageView::desk() const {
    return desk_;
}

void PageView::fitZoom() {
    const QSizeF paper = paperPixels();
    // The room is the viewport less the margin on both sides.
    const QSize room = maximumViewportSize() - QSize(2 * kSheetMargin, 2 * kSheetMargin);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int sheets = std::max(1, generatedPages());
    if (zoomMode_ == ZoomMode::FitPage) {
        // More than one page: the vertical scroll bar takes its room.
        const double width = room.width() - (sheets > 1 ? bar : 0);
        zoom_ = std::min(width / paper.width(), room.height() / paper.height());
    } else if (zoomMode_ == ZoomMode::FitWidth) {
        zoom_ = room.width() / paper.width();
        // The whole column's height at this zoom; when it is taller than the room a vertical
        // scroll bar takes width, so the zoom is fitted again to the narrower room.
        const double column = sheets * (paper.height() * zoom_ + kSheetMargin) - kSheetMargin;
        if (column > room.height()) {
            zoom_ = (room.width() - bar) / paper.width();
        }
    }
    // Fitted zooms keep to the same limits as a chosen factor.
    zoom_ = std::clamp(zoom_, kMinZoom, kMaxZoom);
}

void PageView::layoutDesk() {
    const double before = zoom_;
    if (zoomMode_ != ZoomMode::Percent) {
        fitZoom();
    }
    if (zoom_ != before) {
        // The cached images were rendered at the old zoom.
        dropImages();
    }
    const QSize sheet = sheetSize();
    const int sheets = std::max(1, generatedPages());
    // At least one sheet: before the first page arrives the desk shows a blank sheet. Three sheets
    // of 1123 give a height of 3 × 1139 + 16 = 3433.
    const QSize size(sheet.width() + 2 * kSheetMargin,
                     sheets * (sheet.height() + kSheetMargin) + kSheetMargin);
    if (desk_->size() != size) {
        desk_->resize(size);
        desk_->update();
    }
    // The outline moves to its page's new place after the desk's size changed.
    outline_->follow();
    notify();
}

void PageView::scrollTo(int value) {
    // scrolling_ tells scrollContentsBy that the view itself scrolls, its caller having set
    // current_, so the page in view is not recomputed from the position.
    scrolling_ = true;
    verticalScrollBar()->setValue(value);
    scrolling_ = false;
}

void PageView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    if (!scrolling_) {
        updateCurrentFromScroll();
    }
}

void PageView::updateCurrentFromScroll() {
    const int generated = generatedPages();
    if (generated == 0) {
        return;
    }
    const QScrollBar* bar = verticalScrollBar();
    int best = current_;
    // At the end of the scroll range the last page becomes current even when more of the page
    // before is in view; otherwise a short last page might never become current.
    if (bar->maximum() > 0 && bar->value() == bar->maximum()) {
        best = generated - 1;
    } else {
        const QRect seen(desk_->mapFrom(viewport(), QPoint(0, 0)), viewport()->size());
        const int step = sheetSize().height() + kSheetMargin;
        // Only sheets that can overlap the visible band are measured; the one with the most
        // visible pixel rows wins, the first among equals.
        const int first = std::clamp((seen.top() - kSheetMargin) / step, 0, generated - 1);
        const int last = std::clamp((seen.bottom() - kSheetMargin) / step, 0, generated - 1);
        int most = -1;
        for (int i = first; i <= last; ++i) {
            const int shown = pageRect(i).intersected(seen).height();
            if (shown > most) {
                most = shown;
                best = i;
            }
        }
    }
    if (best != current_) {
        current_ = best;
        notify();
    }
}

void PageView::goTo(int index) {
    const int last = std::max(0, generatedPages() - 1);
    current_ = std::clamp(index, 0, last);
    // One margin above the sheet stays in view.
    scrollTo(pageRect(current_).top() - kSheetMargin);
    notify();
}

// ---- Zoom ----

void PageView::setZoom(ZoomMode mode) {
    // Percent here means actual size, 100 %, anchored at the viewport's centre.
    if (mode == ZoomMode::Percent) {
        setZoomFactor(1.0);
        return;
    }
    zoomMode_ = mode;
    layoutDesk();
    // The current page goes back to the top after the refit.
    goTo(current_);
}

void PageView::setZoomFactor(double zoom, QPoint anchor) {
    if (anchor.x() < 0 || anchor.y() < 0) {
        // A negative coordinate stands for no anchor, and the viewport's centre is used.
        anchor = viewport()->rect().center();
    }
    // The point under the anchor, as a place on a page, stays under it.
    const QPoint at = desk_->mapFrom(viewport(), anchor);
    const QSize sheet = sheetSize();
    const int step = sheet.height() + kSheetMargin;
    const int sheets = std::max(1, generatedPages());
    const int page = std::clamp((at.y() - kSheetMargin) / step, 0, sheets - 1);
    // Example: with sheets 1123 high, a point 456 pixels into the second sheet gives page 1 and
    // down ≈ 0.406; at twice the zoom that place lies 16 + 2262 + 0.406 × 2246 ≈ 3190 pixels down,
    // and the scroll bar is set to 3190 less the anchor's y.
    const double down = double(at.y() - kSheetMargin - page * step) / sheet.height();
    const double across = double(at.x() - kSheetMargin) / sheet.width();

    zoomMode_ = ZoomMode::Percent;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Needed here: zoom_ is already set when layoutDesk runs, so layoutDesk sees no change and
    // would keep the old images.
    dropImages();
    layoutDesk();

    const QRect moved = pageRect(page);
    // Both bars move under scrolling_, so their in-between positions do not change the current
    // page; it is worked out once afterwards.
    scrolling_ = true;
    horizontalScrollBar()->setValue(qRound(moved.left() + across * moved.width() - anchor.x()));
    verticalScrollBar()->setValue(qRound(moved.top() + down * moved.height() - anchor.y()));
    scrolling_ = false;
    updateCurrentFromScroll();
    notify();
}

void PageView::zoomStep(int direction, QPoint anchor) {
    double next = zoom_;
    if (direction > 0) {
        // The 1e-3 tolerance stops a zoom already on a step, such as 1/3, from counting as below
        // or above itself. From 0.8, up gives 1.0 and down gives 0.75; at or above 4.0, up gives
        // kMaxZoom.
        const auto* up = std::find_if(std::begin(kZoomSteps), std::end(kZoomSteps),
                                      [this](double z) { return z > zoom_ + 1e-3; });
        next = up == std::end(kZoomSteps) ? kMaxZoom : *up;
    } else {
        for (const double z : kZoomSteps) {
            if (z < zoom_ - 1e-3) {
                next = z;
            }
        }
        // Below the lowest step no smaller step exists; next keeps zoom_ and the zoom stays.
        next = std::min(next, zoom_);
    }
    setZoomFactor(next, anchor);
}

void PageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A fitted zoom follows the view's size.
    if (zoomMode_ != ZoomMode::Percent) {
        layoutDesk();
        goTo(current_);
    }
}

void PageView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Ctrl and the wheel zoom around the pointer, a step a notch.
    static int rest = 0;
    // rest holds the part of a notch not yet turned into a step, kept between events: two events
    // of 60 make one step in, one of −240 two steps out.
    rest += event->angleDelta().y();
    const QPoint at = event->position().toPoint();
    while (std::abs(rest) >= kWheelNotch) {
        const int direction = rest > 0 ? 1 : -1;
        rest -= direction * kWheelNotch;
        zoomStep(direction, at);
    }
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_Space: {
            // A screen down (with Shift up), keeping a line of the last one.
            const int screen =
                std::max(bar->singleStep(), viewport()->height() - bar->singleStep());
            const bool up = event->modifiers() & Qt::ShiftModifier;
            // Example: a 600-pixel viewport with the 40-pixel single step moves 560 pixels, so 40
            // pixels of the last screen stay in view.
            bar->setValue(bar->value() + (up ? -screen : screen));
            event->accept();
            return;
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The page commands own these keys; at the first or last page they do nothing.
            event->accept();
            return;
        default:
            QScrollArea::keyPressEvent(event);
    }
}

// ---- Painting ----

QImage PageView::renderPage(int index, QSize pixels) const {
    // Filled white first: an index without a page, or an empty size, gives a blank sheet rather
    // than nothing.
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (index < 0 || index >= generatedPages() || pixels.isEmpty()) {
        return image;
    }
    // Fonts take their sizes from the resolution of the device the page was laid out on.
    image.setDotsPerMeterX(qRound(layoutDevice_.logicalDpiX() / 0.0254));
    // 0.0254 metres per inch turns dots per inch into dots per metre.
    image.setDotsPerMeterY(qRound(layoutDevice_.logicalDpiY() / 0.0254));
    const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
    QPainter painter(&image);
    painter.setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Maps the page's layout units, pixels of the layout device, onto the image: an image 1588
    // wide for paper 8.27 inches wide at 96 dpi scales by 1588 / 794 = 2.
    painter.scale(pixels.width() / (inches.width() * layoutDevice_.logicalDpiX()),
                  pixels.height() / (inches.height() * layoutDevice_.logicalDpiY()));
    drawPage(painter, pages_[static_cast<size_t>(index)], content_->QRImage1);
    return image;
}

const QImage* PageView::cachedPage(int index) {
    const double dpr = desk_->devicePixelRatioF();
    // The images are in device pixels, so a move to a screen with another ratio makes them all
    // unusable.
    if (dpr != imagesDpr_) {
        dropImages();
        imagesDpr_ = dpr;
    }
    const auto found = images_.find(index);
    if (found != images_.end()) {
        // imageUse_ runs from least to most recently used; a hit moves its index to the end.
        imageUse_.remove(index);
        imageUse_.push_back(index);
        return &found->second;
    }
    const QSize pixels = (QSizeF(sheetSize()) * dpr).toSize();
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    if (bytes > kLargestKeptImage) {
        // nullptr tells paintDesk to render only the visible part.
        return nullptr;
    }
    // Evicts the least recently used until the new image fits the total; with nothing left to
    // evict, one image within the per-image limit always gets in.
    while (!imageUse_.empty() && imageBytes_ + bytes > kKeptImages) {
        const QImage& old = images_.at(imageUse_.front());
        imageBytes_ -= old.sizeInBytes();
        images_.erase(imageUse_.front());
        imageUse_.pop_front();
    }
    QImage image = renderPage(index, pixels);
    image.setDevicePixelRatio(dpr);
    // The budget counts sizeInBytes, the same figure subtracted on eviction.
    imageBytes_ += image.sizeInBytes();
    imageUse_.push_back(index);
    return &images_.emplace(index, std::move(image)).first->second;
}

void PageView::dropImages() {
    images_.clear();
    imageUse_.clear();
    imageBytes_ = 0;
}

void PageView::paintDesk(QPainter& painter, const QRect& area) {
    // The whole area is filled first, as the desk is marked opaque.
    painter.fillRect(area, kDesk);
    const int sheets = std::max(1, generatedPages());
    const int step = sheetSize().height() + kSheetMargin;
    // Integer division finds the sheets under the area's top and bottom; clamping keeps both
    // within the sheets.
    const int first = std::clamp((area.top() - kSheetMargin) / step, 0, sheets - 1);
    const int last = std::clamp((area.bottom() - kSheetMargin) / step, 0, sheets - 1);
    const double dpr = desk_->devicePixelRatioF();
    for (int i = first; i <= last; ++i) {
        const QRect paper = pageRect(i);
        // The border, 1 pixel left and above, and the shadow, right and below, count as part of
        // the sheet here.
        if (!paper.adjusted(-1, -1, kShadow, kShadow).intersects(area)) {
            continue;
        }
        // The shadow and border go down before the page, which covers the shadow where they
        // overlap.
        painter.fillRect(paper.translated(kShadow, kShadow), QColor(0x90, 0x90, 0x90));
        painter.setPen(QColor(0x70, 0x70, 0x70));
        painter.drawRect(paper.adjusted(-1, -1, 0, 0));
        // Sheets not yet generated stay blank white.
        if (i >= generatedPages()) {
            painter.fillRect(paper, Qt::white);
            continue;
        }
        if (const QImage* image = cachedPage(i)) {
            painter.drawImage(paper, *image);
        } else {
            // Too large to keep: only the part in view, drawn now. The area may reach only the
            // sheet's edge and shadow (the top of the next page shown): nothing to draw then.
            const QRect part = paper.intersected(area);
            if (part.isEmpty()) {
                continue;
            }
            // pixels is the whole sheet in device pixels, so the scale matches a full render; the
            // piece has only the part's size.
            const QSize pixels = (QSizeF(paper.size()) * dpr).toSize();
            QImage piece((QSizeF(part.size()) * dpr).toSize(), QImage::Format_RGB32);
            piece.fill(Qt::white);
            piece.setDotsPerMeterX(qRound(layoutDevice_.logicalDpiX() / 0.0254));
            piece.setDotsPerMeterY(qRound(layoutDevice_.logicalDpiY() / 0.0254));
            {
                const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
                QPainter p(&piece);
                p.setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
                // Shifts the page so the part's top-left corner, in device pixels, lands at the
                // piece's origin.
                p.translate(-(part.left() - paper.left()) * dpr, -(part.top() - paper.top()) * dpr);
                p.scale(pixels.width() / (inches.width() * layoutDevice_.logicalDpiX()),
                        pixels.height() / (inches.height() * layoutDevice_.logicalDpiY()));
                drawPage(p, pages_[static_cast<size_t>(i)], content_->QRImage1);
            }
            piece.setDevicePixelRatio(dpr);
            painter.drawImage(part, piece);
        }
    }
    // The search's matches on the sheets painted.
    const auto from = std::lower_bound(matches_.begin(), matches_.end(), first,
                                       [](const Match& m, int page) { return m.page < page; });
    // matches_ is in page order, since pages are searched in order, so the binary search finds the
    // first match on the first painted sheet and the loop stops past the last.
    for (auto m = static_cast<int>(from - matches_.begin()); m < matchCount(); ++m) {
        const int page = matches_[static_cast<size_t>(m)].page;
        if (page > last) {
            break;
        }
        for (const QRect& rect : matchRects(m)) {
            const QRect box = rect.translated(pageRect(page).topLeft());
            if (box.intersects(area)) {
                painter.fillRect(box, m == currentMatch_ ? kChosenMatch : kMatch);
            }
        }
    }
}

void PageView::notify() {
    if (changed) {
        changed();
    }
}

// ---- The pre-print check's frame ----

void PageView::showElement(int page, const QRectF& boxMm) {
    // goTo runs first so the page is current and laid out before the outline takes its geometry;
    // the frame is then moved into desk coordinates by the outline's position.
    goTo(page - 1);
    outline_->outline(page, boxMm);
    const QRect frame = outline_->frame().translated(outline_->pos());
    scrolling_ = true;
    // Keeps 50 pixels of page around the frame where there is room.
    ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2 + 50,
                  frame.height() / 2 + 50);
    scrolling_ = false;
}

// ---- Search ----

void PageView::setSearchText(const QString& typed) {
    const QString text = oneBlankARun(typed);
    // Text that differs only in its runs of blanks is the same search and keeps the matches and
    // the chosen one.
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    matches_.clear();
    currentMatch_ = -1;
    // Empty text leaves no matches; searchPage is only called with text that is not empty, whose
    // length moves its search loop forward.
    if (!text.isEmpty()) {
        for (int i = 0; i < generatedPages(); ++i) {
            searchPage(i);
        }
    }
    desk_->update();
    if (matchesChanged) {
        matchesChanged();
    }
}

void PageView::searchPage(int index) {
    const PageDrawing& page = pages_[static_cast<size_t>(index)];
    const auto count = static_cast<int>(page.ops.size());
    // A place in the text of a drawing operation.
    struct Place {
        int op;
        int at;
    };
    // Each element's text as one: its lines joined, every run of blanks and every line break
    // (with the blanks around it) one blank; for each of its characters, where it starts and
    // ends in the lines drawn.
    QString text;
    std::vector<Place> starts;
    std::vector<Place> ends;
    // first moves past operations that are not text; each run of sameText operations is one
    // element's text.
    for (int first = 0; first < count;) {
        if (page.ops[static_cast<size_t>(first)].kind != DrawOp::Kind::Text) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < count && sameText(page.ops[static_cast<size_t>(first)],
                                            page.ops[static_cast<size_t>(last) + 1])) {
            ++last;
        }
        text.clear();
        starts.clear();
        ends.clear();
        bool blank = false;
        // A blank after a blank adds no character but stretches the previous one's end, so a match
        // that ends in a blank covers the whole run it stands for.
        const auto add = [&](QChar c, Place start, Place end) {
            if (c.isSpace() && blank) {
                ends.back() = end;
                return;
            }
            blank = c.isSpace();
            text += blank ? QChar(u' ') : c;
            starts.push_back(start);
            ends.push_back(end);
        };
        for (int op = first; op <= last; ++op) {
            const QString& line = page.ops[static_cast<size_t>(op)].text;
            if (op > first) {
                const auto before =
                    static_cast<int>(page.ops[static_cast<size_t>(op - 1)].text.size());
                // The line break becomes a blank from the end of the previous line to the start of
                // this one. Lines "total" and " due" give "total due": the blank at 5 starts at
                // character 5 of the first line and, once the leading blank of " due" folds in,
                // ends at character 1 of the second.
                add(u' ', {op - 1, before}, {op, 0});
            }
            for (int i = 0; i < line.size(); ++i) {
                add(line[i], {op, i}, {op, i + 1});
            }
        }
        // Case-insensitive and without overlap, since the next search starts past the whole match:
        // "aa" in "aaaa" is found twice.
        for (qsizetype at = text.indexOf(searchText_, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(searchText_, at + searchText_.size(), Qt::CaseInsensitive)) {
            const Place start = starts[static_cast<size_t>(at)];
            const Place end = ends[static_cast<size_t>(at + searchText_.size() - 1)];
            // A match is kept as its page, its first operation and character, and its last
            // operation and the character just past its end.
            matches_.push_back({index, start.op, start.at, end.op, end.at});
        }
        first = last + 1;
    }
}

std::vector<QRectF> PageView::matchBoxes(const Match& match) const {
    const PageDrawing& page = pages_[static_cast<size_t>(match.page)];
    std::vector<QRectF> boxes;
    for (int o = match.op; o <= match.lastOp; ++o) {
        const DrawOp& op = page.ops[static_cast<size_t>(o)];
        const int from = o == match.op ? match.at : 0;
        const int to = o == match.lastOp ? match.end : static_cast<int>(op.text.size());
        // A line the match only reaches with the blank of its break has no box of its own.
        if (to <= from && !(boxes.empty() && o == match.lastOp)) {
            continue;
        }
        // Metrics on the layout device match the units the page was laid out in.
        const QFontMetricsF fm(page.fonts[static_cast<size_t>(op.font)], &layoutDevice_);
        const double left = op.p1.x() + fm.horizontalAdvance(op.text.left(from));
        const double width = fm.horizontalAdvance(op.text.mid(from, std::max(0, to - from)));
        // The box starts at the baseline's height less the ascent and is ascent plus descent high.
        boxes.emplace_back(left, op.p1.y() - fm.ascent(), width, fm.ascent() + fm.descent());
    }
    return boxes;
}

int PageView::matchPage(int match) const {
    return matches_[static_cast<size_t>(match)].page;
}

std::vector<QRect> PageView::matchRects(int match) const {
    const QSize sheet = sheetSize();
    const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
    // Layout units to sheet pixels, the same scale renderPage uses.
    const double sx = sheet.width() / (inches.width() * layoutDevice_.logicalDpiX());
    const double sy = sheet.height() / (inches.height() * layoutDevice_.logicalDpiY());
    std::vector<QRect> rects;
    for (const QRectF& box : matchBoxes(matches_[static_cast<size_t>(match)])) {
        // Rounded outward, then grown by one pixel on each side.
        rects.push_back(QRectF(box.left() * sx, box.top() * sy, box.width() * sx, box.height() * sy)
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1));
    }
    return rects;
}

QRect PageView::matchRect(int match) const {
    QRect all;
    for (const QRect& rect : matchRects(match)) {
        // A default rectangle united with another gives that other, so the union starts from the
        // first box.
        all = all.united(rect);
    }
    return all;
}

bool PageView::findNext(bool forward) {
    const int n = matchCount();
    findWrapped_ = false;
    if (n == 0) {
        return false;
    }
    if (currentMatch_ < 0) {
        // From the page in view on (or back); with none there, round from the other end.
        int from = -1;
        // Forward takes the first match on or after the current page, backward the last on or
        // before it; finding none counts as a wrap.
        for (int m = 0; m < n; ++m) {
            const int page = matches_[static_cast<size_t>(m)].page;
            if (forward && page >= current_) {
                from = m;
                break;
            }
            if (!forward && page <= current_) {
                from = m;
            }
        }
        findWrapped_ = from < 0;
        currentMatch_ = from >= 0 ? from : forward ? 0 : n - 1;
    } else {
        // Adding n − 1 modulo n steps back without going negative. With three matches, forward
        // from 2 gives 0 and backward from 0 gives 2, both wraps; with one match every step is a
        // wrap.
        const int next = (currentMatch_ + (forward ? 1 : n - 1)) % n;
        findWrapped_ = forward ? next <= currentMatch_ : next >= currentMatch_;
        currentMatch_ = next;
    }
    const int page = matchPage(currentMatch_);
    const QRect box = matchRect(currentMatch_).translated(pageRect(page).topLeft());
    // The match's page becomes current here, since the scroll below does not update it.
    current_ = page;
    const QRect seen(desk_->mapFrom(viewport(), QPoint(0, 0)), viewport()->size());
    // A match already wholly in view is not scrolled to; otherwise the vertical margin is capped
    // at a third of the viewport.
    if (!seen.contains(box)) {
        scrolling_ = true;
        ensureVisible(box.center().x(), box.center().y(), box.width() / 2 + 50,
                      std::min(viewport()->height() / 3, box.height() / 2 + 100));
        scrolling_ = false;
    }
    desk_->update();
    notify();
    if (matchesChanged) {
        matchesChanged();
    }
    return true;
}

}  // namespace invoice
