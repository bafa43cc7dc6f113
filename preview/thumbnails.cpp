/*
 * Shows the generated pages as a column of small pictures beside the page view. ThumbnailModel
 * gives each page a row with its number, a "Page N" tooltip and a picture that the PageView
 * renders the first time the row is asked for; the picture is then cached by row. ThumbnailPanel
 * lays the rows out as one column and sends clicks and activations to PageView::goTo. pagesChanged
 * must be called after each change of the pages: it grows or resets the rows, and redraws every
 * picture when the device pixel ratio changed.
 */
#include "thumbnails.h"

#include <QAbstractListModel>
#include <QCache>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include "pagesetup.h"
#include "pageview.h"

namespace invoice {

namespace {

// The texts of the thumbnails.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Thumbnails)
};

}  // namespace

// The pages as rows: the number as text, the picture drawn when the list first asks for it.
class ThumbnailModel : public QAbstractListModel {
  public:
    ThumbnailModel(PageView* view, QObject* parent)
        : QAbstractListModel(parent), view_(view), pictures_(400) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::number(index.row() + 1);
        }
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
            return Text::tr("Page %1").arg(index.row() + 1);
        }
        if (role == Qt::DecorationRole) {
            if (QPixmap* kept = pictures_.object(index.row())) {
                return *kept;
            }
            // The local copy is returned, not the inserted pointer, since the cache owns that one
            // and may delete it on a later insert.
            const QPixmap picture = draw(index.row());
            pictures_.insert(index.row(), new QPixmap(picture));
            return picture;
        }
        return {};
    }

    // The rows follow the pages generated; new content draws every picture again.
    void setRows(int rows, bool newContent) {
        // Fewer rows or new content resets the model and empties the cache; more rows are only
        // inserted, so going from 3 to 5 adds rows 3 and 4 and keeps the pictures already drawn.
        if (newContent || rows < rows_) {
            beginResetModel();
            rows_ = rows;
            pictures_.clear();
            endResetModel();
        } else if (rows > rows_) {
            beginInsertRows({}, rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        }
    }

    QSize pictureSize() const {
        const QSizeF inches = reportPageLayout().fullRect(QPageLayout::Inch).size();
        // The height follows the page's proportion: a page of 8.5 by 11 inches gives 110 by
        // qRound(142.35) = 142.
        return {ThumbnailPanel::kWidth,
                qRound(ThumbnailPanel::kWidth * inches.height() / inches.width())};
    }

    // The device pixel ratio the cached pictures were drawn at; pagesChanged updates it after
    // passing any change to setRows.
    double dpr = 1;

  private:
    QPixmap draw(int page) const {
        const QSize size = pictureSize();
        // Rendered in physical pixels and marked with the ratio, so at a ratio of 2 the 110×142
        // picture is drawn as 220×284.
        QImage image = view_->renderPage(page, (QSizeF(size) * dpr).toSize());
        {
            // A thin edge, so that the white sheet shows on a white list.
            QPainter painter(&image);
            painter.setPen(QColor(0x90, 0x90, 0x90));
            painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        }
        QPixmap picture = QPixmap::fromImage(image);
        picture.setDevicePixelRatio(dpr);
        return picture;
    }

    PageView* view_;
    int rows_ = 0;
    mutable QCache<int, QPixmap> pictures_;
};

ThumbnailPanel::ThumbnailPanel(PageView* view, QWidget* parent)
    : QListView(parent), view_(view), model_(new ThumbnailModel(view, this)) {
    setObjectName(QStringLiteral("thumbnails"));
    setAccessibleName(Text::tr("Pages"));
    setModel(model_);
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(model_->pictureSize());
    setSpacing(6);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(kWidth + 2 * 6 + 2 * frameWidth() +
                  style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 8);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { view_->goTo(index.row()); });
    connect(this, &QListView::activated, this,
            [this](const QModelIndex& index) { view_->goTo(index.row()); });
}

ThumbnailPanel::~ThumbnailPanel() = default;

void ThumbnailPanel::pagesChanged() {
    const bool newContent = view_->generatedPages() < model_->rowCount({});
    const double dpr = devicePixelRatioF();
    // dpr is compared before model_->dpr is updated; fewer generated pages than rows means the
    // pages were generated anew.
    model_->setRows(view_->generatedPages(), newContent || dpr != model_->dpr);
    model_->dpr = dpr;
    if (view_->generatedPages() == 0) {
        return;
    }
    const QModelIndex current = model_->index(view_->currentIndex());
    // setCurrentIndex emits neither clicked nor activated, so following the page in view never
    // calls goTo back.
    if (currentIndex() != current) {
        setCurrentIndex(current);
        scrollTo(current);
    }
}

}  // namespace invoice
