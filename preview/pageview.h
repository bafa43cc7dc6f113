#pragma once

#include <QImage>
#include <QPicture>
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "content.h"
#include "findings.h"
#include "layout.h"
#include "pagination.h"

namespace invoice {

class DeskWidget;
class ElementOutline;

// The pages of one invoice as sheets of paper in one column on a grey desk, scrolled as one: the
// wheel, the arrows and Space go from one page into the next. The pages are laid out at once and
// drawn one each turn of the event loop while generation runs; the column grows as they come,
// and the first is shown as soon as it exists. A page keeps its drawing (its texts and their
// boxes), from which the sheets in view are painted at the zoom and kept as images, and in
// which the search finds its texts. The zoom is a percentage of the paper's real size, or
// follows the view's size to fit the whole page or its width.
class PageView : public QScrollArea {
  public:
    enum class ZoomMode { Percent, FitPage, FitWidth };
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 4.0;

    explicit PageView(QWidget* parent);
    ~PageView() override;

    // Shows the pages of content, from the first, and starts generating them. content must
    // stay until the view shows another or goes.
    void showContent(const ReportContent& content);

    // Generation stops, or goes on where it stopped.
    void stopGeneration();
    void continueGeneration();

    // Pages generated so far, of all pages of the invoice.
    int generatedPages() const { return static_cast<int>(pages_.size()); }
    int totalPages() const { return static_cast<int>(layouts_.size()); }
    bool generationFinished() const { return pages_.size() == layouts_.size(); }

    // The page in view, counted from 0: the one the page commands went to, or after scrolling
    // the one that takes most of the view (the last one once the column's end is in view).
    // Moving scrolls the page's top into view and stops at the first and last generated page.
    int currentIndex() const { return current_; }
    void goTo(int index);

    // The scale of the pages: 1 is the paper at its real size on the screen.
    double zoom() const { return zoom_; }
    ZoomMode zoomMode() const { return zoomMode_; }
    // A fitted zoom, or 100 % (Percent).
    void setZoom(ZoomMode mode);
    // A zoom between kMinZoom and kMaxZoom, keeping the point of the view at anchor (in the
    // view's pixels; the middle of the view when left out) where it is.
    void setZoomFactor(double zoom, QPoint anchor = QPoint(-1, -1));
    // The next step of the zoom's ladder up or down.
    void zoomStep(int direction, QPoint anchor = QPoint(-1, -1));

    // Shows page (from 1) and frames the box of one of its elements (in millimetres from the
    // sheet's top-left corner), scrolled into view; the frame goes with the next content.
    void showElement(int page, const QRectF& boxMm);

    // Where a page (from 0) lies on the desk, the widget the view scrolls.
    QRect pageRect(int index) const;
    QWidget* desk() const;
    // A generated page drawn into an image of that many device pixels, for thumbnails.
    QImage renderPage(int index, QSize pixels) const;

    // The search: every place the text (ignoring case) appears in the generated pages' texts,
    // in page order; the pages generated later are searched as they come. A run of blanks in the
    // text matches any run of blanks on the page and the break between two lines of one element.
    // Matches are marked on the pages, the chosen one more strongly. An empty text ends the
    // search.
    void setSearchText(const QString& text);
    int matchCount() const { return static_cast<int>(matches_.size()); }
    // The match chosen, from 0, or -1.
    int currentMatch() const { return currentMatch_; }
    // Chooses the next (or previous) match: the first from the page in view on, after the one
    // chosen, round past the last. Shows its page, with the match in view. False without match.
    bool findNext(bool forward);
    // Whether the last findNext went round past the last match (back: the first) to reach the
    // one it chose.
    bool findWrapped() const { return findWrapped_; }
    // The match's page (from 0) and its box on the page's sheet, in the sheet's pixels; a match
    // across a line break has a box on each line, and matchRect holds them all.
    int matchPage(int match) const;
    QRect matchRect(int match) const;
    std::vector<QRect> matchRects(int match) const;

    // Called whenever the pages generated, the page in view or the zoom change.
    std::function<void()> changed;
    // Called when the search's matches change (the text changed, more pages were searched).
    std::function<void()> matchesChanged;
    // Called when new content starts generating, and with what the pre-print check found on
    // each page as it is generated (pages in order, from 1).
    std::function<void()> generationStarted;
    std::function<void(const std::vector<Finding>& findings, int page)> pageGenerated;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    friend class DeskWidget;
    // Where a match is: from a place in the text of one drawing operation to a place in the
    // text of the same or a later one (the lines of one element). Its boxes are measured only
    // when it is drawn or shown.
    struct Match {
        int page;
        int op;
        int at;
        int lastOp;
        int end;  // in the text of lastOp, after the match
    };
    std::vector<QRectF> matchBoxes(const Match& match) const;  // on the layout device

    void generateNext();
    void searchPage(int index);
    QSizeF paperPixels() const;
    QSize sheetSize() const;
    double layoutScale() const;  // layout device units to the screen's logical pixels
    void fitZoom();
    void layoutDesk();
    void scrollTo(int value);
    void updateCurrentFromScroll();
    void paintDesk(QPainter& painter, const QRect& area);
    const QImage* cachedPage(int index);
    void dropImages();
    void notify();

    const ReportContent* content_ = nullptr;
    std::vector<PageLayout> layouts_;
    std::vector<PageDrawing> pages_;
    QPicture layoutDevice_;   // the device the pages are laid out on
    int current_ = 0;         // index into pages_
    bool scrolling_ = false;  // the view scrolls itself: the page in view is set already
    QTimer generator_;
    ZoomMode zoomMode_ = ZoomMode::Percent;
    double zoom_ = 1.0;
    DeskWidget* desk_;
    ElementOutline* outline_;

    // The sheets painted at the zoom, the most recently used last.
    std::unordered_map<int, QImage> images_;
    std::list<int> imageUse_;
    qint64 imageBytes_ = 0;
    double imagesDpr_ = 0;

    QString searchText_;  // with each run of blanks made one blank
    std::vector<Match> matches_;
    int currentMatch_ = -1;
    bool findWrapped_ = false;
};

}  // namespace invoice
