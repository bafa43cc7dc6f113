#pragma once

#include <QPicture>
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <vector>

#include "engine.h"
#include "findings.h"

namespace invoice {

class DeskWidget;
class ElementOutline;

// The pages of one invoice as sheets of paper on a grey desk, one page at a time. The pages are
// laid out at once and drawn one each turn of the event loop while generation runs; the first
// is shown as soon as it exists. The zoom is a percentage of the paper's real size, or follows
// the view's size to fit the whole page or its width.
class PageView : public QScrollArea {
  public:
    enum class ZoomMode { Percent, FitPage, FitWidth };

    explicit PageView(QWidget* parent);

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

    // The page shown, counted from 0; moving stops at the first and last generated page.
    int currentIndex() const { return current_; }
    void goTo(int index);

    // The scale of the page shown: 1 is the paper at its real size on the screen.
    double zoom() const { return zoom_; }
    void setZoom(ZoomMode mode);

    // Shows page (from 1) and frames the box of one of its elements (in millimetres from the
    // sheet's top-left corner), scrolled into view; the frame goes with the next content.
    void showElement(int page, const QRectF& boxMm);

    // Called whenever the pages generated, the page shown or the zoom change.
    std::function<void()> changed;
    // Called when new content starts generating, and with what the pre-print check found on
    // each page as it is generated (pages in order, from 1).
    std::function<void()> generationStarted;
    std::function<void(const std::vector<Finding>& findings, int page)> pageGenerated;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void generateNext();
    QSizeF paperPixels() const;
    void fitZoom();
    void layoutSheet();
    void showCurrentPage();
    void notify();

    const ReportContent* content_ = nullptr;
    std::vector<PageLayout> layouts_;
    std::vector<QPicture> pages_;
    int current_ = 0;  // index into pages_
    QTimer generator_;
    ZoomMode zoomMode_ = ZoomMode::Percent;
    double zoom_ = 1.0;
    DeskWidget* desk_;
    ElementOutline* outline_;
};

}  // namespace invoice
