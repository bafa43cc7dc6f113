/*
 * Holds two widgets of the pre-print check. NoticeBar keeps findings_ and its list's rows in the
 * same order, one row per finding. addPage merges a page's findings, rewrites the rows whose
 * finding that page extends and appends the new ones. A click or Enter on a row hands the finding
 * at that row to the chosen callback, and a separate button offers words through wordsChosen.
 * ElementOutline is a mouse-transparent child of the desk; it takes its page's rectangle from the
 * pageRect function and frames a box given in millimetres.
 */
#include "noticebar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>

namespace invoice {

namespace {

// The texts of this file.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::NoticeBar)
};

const QColor kNoticeBackground(0xff, 0xf4, 0xce);
const QColor kNoticeBorder(0xd9, 0xa4, 0x00);
const QColor kOutline(0xd0, 0x10, 0x10);
constexpr int kListedLines = 4;  // the list's height; more lines scroll

// A push button whose text, when the button is narrower than it, is shortened in the middle:
// the start and the end of the words stay readable. text() keeps the whole text.
class MiddleElidedButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    // Only the option's copy of the text is shortened; the button's own text stays whole.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The room for the text is the style's contents rectangle less the button margin, and
        // never below zero.
        const QRect contents =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        option.text = option.fontMetrics.elidedText(option.text, Qt::ElideMiddle,
                                                    std::max(0, contents.width() - margin));
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

}  // namespace

NoticeBar::NoticeBar(QWidget* parent)
    : QFrame(parent),
      summary_(new QLabel(this)),
      list_(new QListWidget(this)),
      useWords_(new MiddleElidedButton(this)) {
    setObjectName(QStringLiteral("noticeBar"));
    setAccessibleName(Text::tr("Pre-print check"));
    // The ID selector keeps the colours and the bottom border to this frame, so the list and
    // button inside keep their own look.
    setStyleSheet(
        QStringLiteral("#noticeBar { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(kNoticeBackground.name(), kNoticeBorder.name()));

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
    icon->setAlignment(Qt::AlignTop);

    summary_->setObjectName(QStringLiteral("noticeSummary"));
    list_->setObjectName(QStringLiteral("noticeList"));
    list_->setAccessibleName(Text::tr("What the pages lose"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setToolTip(Text::tr("Click a line to see it on its page"));
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the page takes the room left

    useWords_->setObjectName(QStringLiteral("useWordsButton"));
    // The longest words are wider than a small window: the button may shrink.
    useWords_->setMinimumWidth(1);
    useWords_->hide();

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(summary_);
    text->addWidget(list_);
    text->addWidget(useWords_, 0, Qt::AlignLeft);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(icon);
    layout->addLayout(text, 1);

    // A click and activation both choose the line; choose ignores a row without a finding and does
    // nothing without a chosen callback.
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(list_->row(item)); });
    connect(useWords_, &QPushButton::clicked, this, [this] {
        // Nothing happens without a callback, or once empty words have withdrawn the offer.
        if (wordsChosen && !offeredWords_.isEmpty()) {
            wordsChosen(offeredWords_);
        }
    });
    // Hidden until addPage brings a finding.
    hide();
}

void NoticeBar::offerWords(const QString& words) {
    offeredWords_ = words;
    useWords_->setText(Text::tr("Use: ") + words);
    useWords_->setToolTip(
        Text::tr("Print \"%1\" as the amount in words of this preview").arg(words));
    // The text and tooltip are set even for empty words; only hiding the button withdraws the
    // offer.
    useWords_->setVisible(!words.isEmpty());
}

void NoticeBar::addPage(const std::vector<Finding>& ofPage, int pageNumber) {
    // A page without findings changes nothing, so a bar that has no findings stays hidden.
    if (ofPage.empty()) {
        return;
    }
    // Rows below before mirror the findings already listed; addPageFindings may change those and
    // appends the new ones after them.
    const size_t before = findings_.size();
    addPageFindings(findings_, ofPage, pageNumber);
    // A finding of the page before that this page repeats now names both pages.
    for (size_t i = 0; i < before; ++i) {
        if (findings_[i].lastPage == pageNumber) {
            list_->item(static_cast<int>(i))->setText(describeFinding(findings_[i]));
        }
    }
    for (size_t i = before; i < findings_.size(); ++i) {
        list_->addItem(describeFinding(findings_[i]));
    }
    // The list's height uses row 0's height for every row: six findings with 20-pixel rows and a
    // 1-pixel frame give 20 × 4 + 2 = 82 pixels, and the other two lines scroll.
    const int n = static_cast<int>(findings_.size());
    // As high as its lines, up to a few; more scroll.
    list_->setFixedHeight(list_->sizeHintForRow(0) * std::min(n, kListedLines) +
                          2 * list_->frameWidth());
    summary_->setText(n == 1
                          ? Text::tr("The pre-print check found something the page loses:")
                          : Text::tr("The pre-print check found %1 things the pages lose:").arg(n));
    show();
}

void NoticeBar::clear() {
    // The offered words stay; only the findings and their rows go.
    findings_.clear();
    list_->clear();
    hide();
}

void NoticeBar::choose(int index) {
    // The index comes from the list's row, which matches findings_ by position; -1, the row of no
    // item, is ignored.
    if (index >= 0 && index < static_cast<int>(findings_.size()) && chosen) {
        chosen(findings_[static_cast<size_t>(index)]);
    }
}

ElementOutline::ElementOutline(QWidget* desk, QSizeF paperMm,
                               std::function<QRect(int page)> pageRect)
    : QWidget(desk), paperMm_(paperMm), pageRect_(std::move(pageRect)) {
    setObjectName(QStringLiteral("elementOutline"));
    // Clicks pass through to the desk and the page below; the frame only marks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a background only the frame is painted, and the page shows through the rest of the
    // widget.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void ElementOutline::outline(int page, const QRectF& boxMm) {
    page_ = page;
    boxMm_ = boxMm;
    follow();
    // Raised so the frame lies above its sibling widgets on the desk.
    raise();
    show();
    update();
}

void ElementOutline::clear() {
    // Page 0 means no outline: follow and frame both do nothing for it.
    page_ = 0;
    hide();
}

void ElementOutline::follow() {
    if (page_ != 0) {
        setGeometry(pageRect_(page_));
    }
}

QRect ElementOutline::frame() const {
    if (page_ == 0 || paperMm_.isEmpty()) {
        return {};
    }
    // Pixels per millimetre on each axis: a sheet 794 pixels wide on 210 mm paper gives about
    // 3.78, so a box 10 mm from the left edge starts about 38 pixels in.
    const double sx = width() / paperMm_.width();
    const double sy = height() / paperMm_.height();
    // A little outside the box, so that the frame does not cover the element's text.
    const QRectF box(boxMm_.left() * sx, boxMm_.top() * sy, boxMm_.width() * sx,
                     boxMm_.height() * sy);
    // Rounded outward to whole pixels, then grown by 3 pixels on each side.
    return box.toAlignedRect().adjusted(-3, -3, 3, 3);
}

void ElementOutline::paintEvent(QPaintEvent*) {
    const QRect box = frame();
    if (box.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kOutline, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the path, so shrinking the rectangle by 1 keeps the whole line
    // inside the frame.
    painter.drawRect(box.adjusted(1, 1, -1, -1));
}

}  // namespace invoice
