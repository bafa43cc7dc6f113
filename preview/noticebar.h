#pragma once

#include <QFrame>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <vector>

#include "findings.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace invoice {

// The bar above the page that lists what the pre-print check found, page by page as the pages
// are generated. It shows only when there is something to list; choosing a line (a click, or
// Enter on it) calls chosen with its finding.
class NoticeBar : public QFrame {
  public:
    explicit NoticeBar(QWidget* parent = nullptr);

    // Takes the findings of a page just generated (pages come in order, from 1).
    void addPage(const std::vector<Finding>& ofPage, int pageNumber);
    void clear();
    const std::vector<Finding>& findings() const { return findings_; }

    std::function<void(const Finding&)> chosen;

    // Offers words for an empty amount in words: a button "Use: <words>" under the list, whose
    // click calls wordsChosen with them. Empty words take the offer away; clear() keeps it.
    void offerWords(const QString& words);
    std::function<void(const QString&)> wordsChosen;

  private:
    void choose(int index);

    std::vector<Finding> findings_;
    QLabel* summary_;
    QListWidget* list_;
    QPushButton* useWords_;
    QString offeredWords_;
};

// A frame drawn around an element's box on one page of the column of pages, over the page. It
// lies on that page's sheet and follows it when the pages move (zoom, more pages).
class ElementOutline : public QWidget {
  public:
    // pageRect tells where a page (from 1) lies on the desk.
    ElementOutline(QWidget* desk, QSizeF paperMm, std::function<QRect(int page)> pageRect);

    void outline(int page, const QRectF& boxMm);
    void clear();
    int page() const { return page_; }
    // Moves with the page's sheet, after the pages moved.
    void follow();
    // The frame in the pixels of its page's sheet, or an empty rectangle when there is none.
    QRect frame() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF paperMm_;
    std::function<QRect(int)> pageRect_;
    int page_ = 0;
    QRectF boxMm_;
};

}  // namespace invoice
