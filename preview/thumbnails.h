#pragma once

#include <QListView>

namespace invoice {

class PageView;
class ThumbnailModel;

// The side panel of small pictures of the pages, one under the other: each is drawn when it
// first comes into view and kept; the page in view is the one selected, and choosing one (a
// click, or Enter) shows its page.
class ThumbnailPanel : public QListView {
  public:
    ThumbnailPanel(PageView* view, QWidget* parent);
    ~ThumbnailPanel() override;

    // After the pages changed: new content, more pages, another page in view.
    void pagesChanged();
    // The width of a thumbnail in logical pixels.
    static constexpr int kWidth = 110;

  private:
    PageView* view_;
    ThumbnailModel* model_;
};

}  // namespace invoice
