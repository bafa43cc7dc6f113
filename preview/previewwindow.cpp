/*
 * A print preview window for one invoice: a tool bar of zoom, page, search, print and file
 * commands over a PageView, with a thumbnail panel at the left, a search bar and a notice bar
 * above the pages, and a status bar below. Private owns the preview's own copy of the content and
 * every widget; the constructor builds them, wires the view's callbacks to the labels and hands
 * the copy to the view, which generates the pages while `changed` keeps the status current. Chosen
 * amount words and loaded page files replace the copy and start generation again. Print and
 * printer setup wait for the last page, and the print runs through a PrintJob that reports back in
 * the status bar.
 */
#include "previewwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "amountwords.h"
#include "error.h"
#include "filedialogs.h"
#include "icons.h"
#include "messagebox.h"
#include "noticebar.h"
#include "pagefile.h"
#include "pageview.h"
#include "pdfoutput.h"
#include "printjob.h"
#include "thumbnails.h"

namespace invoice {
namespace {

// The amount in words made from the total, when the invoice has none; empty otherwise, or when
// the total cannot be put in words.
QString madeWords(const ReportContent& content) {
    // An invoice whose QRLabel4 caption already holds text gets no offer; a caption of blanks
    // alone counts as empty.
    if (!content.captions.value(QStringLiteral("QRLabel4")).trimmed().isEmpty()) {
        return {};
    }
    // Without a total (an empty optional) the result is an empty QString, as it is when the
    // caption is set.
    const std::optional<qint64> total = invoiceTotalCents(content.table);
    return total ? makeAmountWordsOfCents(*total, WordsLanguage::English).text : QString();
}

// Escape on the widgets it watches runs its own command instead of the window's Close: the
// window's shortcut never sees the key there.
class EscapeKey : public QObject {
  public:
    EscapeKey(std::function<void()> run, QObject* parent) : QObject(parent), run_(std::move(run)) {}

    void watch(QWidget* widget) { widget->installEventFilter(this); }

  protected:
    // Accepting the ShortcutOverride tells Qt the widget takes Escape itself, so the window's
    // Close shortcut does not fire; the command runs on the KeyPress alone, once for each press.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress;
        if ((press || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            event->accept();
            if (press) {
                run_();
            }
            // Returning true eats the event, so the watched widget never handles Escape either.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> run_;
};

}  // namespace

// The window's state. The widgets stay null until buildWindow makes them, and the destructor
// relies on them all existing.
struct PreviewWindow::Private {
    Q_DECLARE_TR_FUNCTIONS(invoice::PreviewWindow)

  public:
    PreviewWindow* q;
    // The view keeps a pointer to this copy, so it is changed only just before showContent is
    // called on it again (the words chosen, a page file loaded).
    ReportContent content;
    PageView* view = nullptr;
    NoticeBar* notices = nullptr;
    ThumbnailPanel* thumbnails = nullptr;
    PrintJob printJob;

    QProgressBar* progressBar = nullptr;
    QLabel* pageLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QLabel* paperLabel = nullptr;
    QComboBox* zoomBox = nullptr;
    QLineEdit* pageBox = nullptr;
    QLabel* pageTotal = nullptr;
    QAction* firstAction = nullptr;
    QAction* previousAction = nullptr;
    QAction* nextAction = nullptr;
    QAction* lastAction = nullptr;
    QAction* thumbnailsAction = nullptr;
    QAction* printerSetupAction = nullptr;
    QAction* printAction = nullptr;
    QToolBar* toolBar = nullptr;
    QWidget* searchBar = nullptr;
    QLineEdit* searchBox = nullptr;
    QLabel* searchStatus = nullptr;
    // The zoom text updateStatus last put in the zoom box; chooseZoom compares with it to tell an
    // unchanged box from a new choice.
    QString shownZoom;

    Private(PreviewWindow* window, ReportContent c)
        : q(window), content(std::move(c)), printJob(window) {}

    // ---- The window ----

    void buildWindow() {
        updateTitle();
        q->resize(1000, 800);
        // The thumbnails at the left; at the right the search bar, what the pages lose (a line
        // chosen shows its page and frames its element), and the pages.
        auto* page = new QWidget(q);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* right = new QWidget(page);
        auto* column = new QVBoxLayout(right);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        searchBar = buildSearchBar(right);
        notices = new NoticeBar(right);
        view = new PageView(right);
        // The panel is given the view it draws thumbnails from; updateStatus tells it when pages
        // change.
        thumbnails = new ThumbnailPanel(view, page);
        column->addWidget(searchBar);
        column->addWidget(notices);
        column->addWidget(view, 1);
        row->addWidget(thumbnails);
        row->addWidget(right, 1);
        q->setCentralWidget(page);
        // Runs for each new content (at start, after words are chosen, after a load): the notices
        // start over and the words are offered again from the content as it is now, so once words
        // were inserted madeWords gives nothing.
        view->generationStarted = [this] {
            notices->clear();
            notices->offerWords(madeWords(content));
        };
        view->pageGenerated = [this](const std::vector<Finding>& findings, int number) {
            notices->addPage(findings, number);
        };
        notices->chosen = [this](const Finding& finding) {
            view->showElement(finding.page, finding.boxMm);
        };
        // The words offered go into this preview's invoice only, not into the main window.
        notices->wordsChosen = [this](const QString& words) {
            // The caption is set before showContent, since the view reads the content through its
            // pointer and must generate from the copy with the words.
            content.captions.insert(QStringLiteral("QRLabel4"), words);
            view->showContent(content);
        };

        // Not movable, not floatable and its toggle disabled, so the context menu cannot hide it.
        auto* bar = new QToolBar(tr("Preview"), q);
        toolBar = bar;
        bar->setObjectName(QStringLiteral("previewToolBar"));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->toggleViewAction()->setEnabled(false);
        q->addToolBar(bar);
        thumbnailsAction = addCommand(
            bar, "thumbnailsAction", tr("Thumbnails"), thumbnailsIcon(), {QKeySequence(Qt::Key_F4)},
            [this] { thumbnails->setVisible(thumbnailsAction->isChecked()); });
        thumbnailsAction->setCheckable(true);
        // Checked at start to match the panel, which is visible.
        thumbnailsAction->setChecked(true);
        bar->addSeparator();
        addViewCommands(bar);
        bar->addSeparator();
        addCommand(bar, "findAction", tr("Find"), findIcon(), {QKeySequence::Find},
                   [this] { openSearch(); });
        bar->addSeparator();
        addPrintCommands(bar);
        bar->addSeparator();
        addFileCommands(bar);
        bar->addSeparator();
        // Escape closes the window everywhere except the widgets an EscapeKey watches.
        addCommand(bar, "closeAction", tr("Close"),
                   themeIcon(q, "window-close", QStyle::SP_DialogCloseButton),
                   {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)},
                   [this] { q->close(); });

        // The status bar comes after every command because updateStatus touches the actions and
        // labels; `changed` is wired only then, so it cannot fire into widgets that do not exist.
        buildStatusBar();
        view->changed = [this] { updateStatus(); };
        view->matchesChanged = [this] { updateSearchStatus(); };
    }

    // Print names itself on the tool bar while the window has room for that; on a narrow window
    // (a small screen, or a large scale) its icon alone leaves room for every other command.
    void fitToolBar() {
        // widgetForAction gives null when the action is not on the bar.
        auto* print = qobject_cast<QToolButton*>(toolBar->widgetForAction(printAction));
        if (!print) {
            return;
        }
        // The text is put back first so the bar's size hint is measured with it; only when that is
        // wider than the window does Print drop to its icon.
        print->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (toolBar->sizeHint().width() > q->width()) {
            print->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }

    void updateTitle() {
        // Without an invoice number the title has no number part.
        q->setWindowTitle(content.invoiceNumber.isEmpty()
                              ? QStringLiteral("Print Preview")
                              : QStringLiteral("Print Preview - %1").arg(content.invoiceNumber));
    }

    QAction* addCommand(QToolBar* toolBar, const char* objectName, const QString& text,
                        const QIcon& icon, const QList<QKeySequence>& keys,
                        std::function<void()> run, bool withText = false) {
        auto* action = new QAction(icon, text, q);
        action->setObjectName(QLatin1String(objectName));
        action->setShortcuts(keys);
        // The tip names the first key only, e.g. "Thumbnails" with F4 gives "Thumbnails (F4)".
        QString tip = text;
        if (!keys.isEmpty()) {
            tip += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
        }
        action->setToolTip(tip);
        // With q as the context the connection goes with the window.
        QObject::connect(action, &QAction::triggered, q, std::move(run));
        toolBar->addAction(action);
        if (withText) {
            // The button exists only once the action is on the bar, hence after addAction.
            if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            }
        }
        q->addAction(action);  // the keys work also when the tool bar is hidden
        return action;
    }

    // The zoom, then the page movement; the icons speak for themselves, their names and keys
    // are in the tool tips.
    void addViewCommands(QToolBar* bar) {
        using Zoom = PageView::ZoomMode;
        addCommand(bar, "zoomFitAction", tr("Fit Page"), fitPageIcon(), {QKeySequence(Qt::Key_F)},
                   [this] { view->setZoom(Zoom::FitPage); });
        addCommand(bar, "zoom100Action", QStringLiteral("100 %"), actualSizeIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::Key_1)},
                   [this] { view->setZoom(Zoom::Percent); });
        addCommand(bar, "zoomWidthAction", tr("Fit Width"), fitWidthIcon(),
                   {QKeySequence(Qt::Key_W)}, [this] { view->setZoom(Zoom::FitWidth); });
        addCommand(bar, "zoomOutAction", tr("Zoom Out"), zoomOutIcon(),
                   {QKeySequence::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Underscore)},
                   [this] { view->zoomStep(-1); });
        // Editable for typed percentages, with NoInsert so nothing typed joins the list;
        // chooseZoom takes items 0 and 1 as the two fitted zooms, so they must stay first.
        zoomBox = new QComboBox(q);
        zoomBox->setObjectName(QStringLiteral("zoomBox"));
        zoomBox->setAccessibleName(tr("Zoom"));
        zoomBox->setToolTip(tr("Zoom: type a percentage and Enter"));
        zoomBox->setEditable(true);
        zoomBox->setInsertPolicy(QComboBox::NoInsert);
        zoomBox->addItems({tr("Fit Page"), tr("Fit Width")});
        for (const int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400}) {
            zoomBox->addItem(QStringLiteral("%1 %").arg(percent));
        }
        zoomBox->setMinimumContentsLength(6);
        zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        QObject::connect(zoomBox, &QComboBox::textActivated, q,
                         [this](const QString& text) { chooseZoom(text); });
        // A percentage typed that the list does not hold.
        QObject::connect(zoomBox->lineEdit(), &QLineEdit::returnPressed, q,
                         [this] { chooseZoom(zoomBox->lineEdit()->text()); });
        bar->addWidget(zoomBox);
        addCommand(bar, "zoomInAction", tr("Zoom In"), zoomInIcon(),
                   {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                   [this] { view->zoomStep(1); });
        bar->addSeparator();
        firstAction =
            addCommand(bar, "firstPageAction", tr("First Page"),
                       themeIcon(q, "go-first", QStyle::SP_MediaSkipBackward),
                       {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
                       [this] { view->goTo(0); });
        previousAction = addCommand(bar, "previousPageAction", tr("Previous Page"),
                                    themeIcon(q, "go-previous", QStyle::SP_ArrowLeft),
                                    {QKeySequence(Qt::Key_PageUp)},
                                    [this] { view->goTo(view->currentIndex() - 1); });
        // A box for typing a page number, read when Enter is pressed; updateStatus writes the page
        // in view into it.
        pageBox = new QLineEdit(q);
        pageBox->setObjectName(QStringLiteral("pageBox"));
        pageBox->setAccessibleName(tr("Page number"));
        pageBox->setToolTip(tr("Page: type a number and Enter"));
        // Digits only, at most five; empty is allowed so the box can be cleared while typing, and
        // it reads as 0, which choosePage refuses.
        pageBox->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("\\d{0,5}")), pageBox));
        pageBox->setAlignment(Qt::AlignRight);
        // Room for five digits and 12 pixels more.
        pageBox->setFixedWidth(pageBox->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                               12);
        QObject::connect(pageBox, &QLineEdit::returnPressed, q, [this] { choosePage(); });
        bar->addWidget(pageBox);
        pageTotal = new QLabel(q);
        pageTotal->setObjectName(QStringLiteral("pageTotal"));
        pageTotal->setContentsMargins(4, 0, 4, 0);
        bar->addWidget(pageTotal);
        nextAction = addCommand(
            bar, "nextPageAction", tr("Next Page"), themeIcon(q, "go-next", QStyle::SP_ArrowRight),
            {QKeySequence(Qt::Key_PageDown)}, [this] { view->goTo(view->currentIndex() + 1); });
        lastAction =
            addCommand(bar, "lastPageAction", tr("Last Page"),
                       themeIcon(q, "go-last", QStyle::SP_MediaSkipForward),
                       {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
                       [this] { view->goTo(view->generatedPages() - 1); });
    }

    // A percentage typed or chosen in the zoom box, or one of the fitted zooms.
    void chooseZoom(const QString& text) {
        using Zoom = PageView::ZoomMode;
        // Every call ends in updateStatus(true), which puts the zoom now shown into shownZoom and
        // the box, so the same text coming again by either signal changes nothing.
        if (text == shownZoom) {
            return;  // the box lost the focus with the zoom it shows
        }
        // The fitted zooms are told by their translated item texts.
        if (text == zoomBox->itemText(0)) {
            view->setZoom(Zoom::FitPage);
        } else if (text == zoomBox->itemText(1)) {
            view->setZoom(Zoom::FitWidth);
        } else {
            // "150 %" loses its sign, is trimmed to 150 and sets 1.5; setZoomFactor keeps it
            // within kMinZoom and kMaxZoom, so "1000" shows as "400 %". Text that is not a number,
            // or 0, changes nothing, but the box still shows the zoom in effect afterwards.
            QString number = text;
            number.remove(u'%');
            bool ok = false;
            const double percent = number.trimmed().toDouble(&ok);
            if (ok && percent > 0) {
                view->setZoomFactor(percent / 100);
            }
        }
        updateStatus(true);
        // The keys go back to the pages.
        view->setFocus();
    }

    // The number typed in the page box: a page generated is shown; otherwise the box shows the
    // page in view again.
    void choosePage() {
        // With 5 pages generated, "3" goes to index 2 and "9" beeps; an empty box reads 0 and
        // beeps.
        const int number = pageBox->text().toInt();
        if (number >= 1 && number <= view->generatedPages()) {
            view->goTo(number - 1);
            view->setFocus();
        } else {
            QApplication::beep();
            // force rewrites the box although it has the focus, putting back the page in view.
            updateStatus(true);
            pageBox->selectAll();
        }
    }

    // ---- Search ----

    QWidget* buildSearchBar(QWidget* parent) {
        auto* bar = new QFrame(parent);
        bar->setObjectName(QStringLiteral("searchBar"));
        bar->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(6, 3, 6, 3);
        searchBox = new QLineEdit(bar);
        searchBox->setObjectName(QStringLiteral("searchBox"));
        searchBox->setAccessibleName(tr("Find"));
        searchBox->setPlaceholderText(tr("Find in the pages"));
        searchBox->setClearButtonEnabled(true);
        searchBox->setMaximumWidth(320);
        // Shift+Enter goes back, as Shift+F3 does.
        auto* back = new QAction(searchBox);
        // Plain Enter is the box's returnPressed and goes forward; WidgetShortcut limits these
        // keys to the box having the focus.
        back->setShortcuts(
            {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
        back->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(back, &QAction::triggered, q, [this] { find(false); });
        searchBox->addAction(back);
        // Makes one auto-raised button with a style icon, whose tip is also its accessible name.
        const auto button = [&](const char* name, const QString& tip, QStyle::StandardPixmap icon,
                                std::function<void()> run) {
            auto* b = new QToolButton(bar);
            b->setObjectName(QLatin1String(name));
            b->setToolTip(tip);
            b->setAccessibleName(tip);
            b->setIcon(bar->style()->standardIcon(icon, nullptr, b));
            b->setAutoRaise(true);
            QObject::connect(b, &QToolButton::clicked, q, std::move(run));
            return b;
        };
        auto* previous = button("findPreviousButton", tr("Previous Match (Shift+F3)"),
                                QStyle::SP_ArrowUp, [this] { find(false); });
        auto* next = button("findNextButton", tr("Next Match (F3)"), QStyle::SP_ArrowDown,
                            [this] { find(true); });
        searchStatus = new QLabel(bar);
        searchStatus->setObjectName(QStringLiteral("searchStatus"));
        auto* close = button("closeSearchButton", tr("Close the Search Bar"),
                             QStyle::SP_TitleBarCloseButton, [this] { closeSearch(); });
        row->addWidget(searchBox, 1);
        row->addWidget(previous);
        row->addWidget(next);
        row->addWidget(searchStatus, 1);
        row->addWidget(close);
        // Escape there closes the search bar only; elsewhere it closes the window.
        auto* escape = new EscapeKey([this] { closeSearch(); }, bar);
        // The status label cannot take the focus, so only the box and the buttons are watched.
        for (QWidget* widget : std::initializer_list<QWidget*>{searchBox, previous, next, close}) {
            escape->watch(widget);
        }
        QObject::connect(searchBox, &QLineEdit::textChanged, q, [this](const QString& text) {
            // The view's matches are set first so findNext has them; an empty text ends the search
            // and finds nothing.
            view->setSearchText(text);
            // As a word is typed, its first match from the page in view on is shown.
            if (!text.isEmpty()) {
                findNext(true);
            }
        });
        QObject::connect(searchBox, &QLineEdit::returnPressed, q, [this] { find(true); });
        // F3 and Shift+F3 live on the window, so they work with the bar hidden; find opens the bar
        // when nothing is typed.
        auto* nextKey = new QAction(q);
        nextKey->setObjectName(QStringLiteral("findNextAction"));
        nextKey->setShortcut(QKeySequence::FindNext);
        QObject::connect(nextKey, &QAction::triggered, q, [this] { find(true); });
        auto* previousKey = new QAction(q);
        previousKey->setObjectName(QStringLiteral("findPreviousAction"));
        previousKey->setShortcut(QKeySequence::FindPrevious);
        QObject::connect(previousKey, &QAction::triggered, q, [this] { find(false); });
        q->addActions({nextKey, previousKey});
        // Hidden until openSearch or find shows it.
        bar->hide();
        return bar;
    }

    void openSearch() {
        searchBar->show();
        searchBox->setFocus();
        searchBox->selectAll();
    }

    void closeSearch() {
        searchBar->hide();
        // Clearing the box fires textChanged with an empty text, which ends the view's search and
        // its marks.
        searchBox->clear();
        view->setFocus();
    }

    // F3 and Shift+F3 open the search bar while there is nothing to find.
    void find(bool forward) {
        if (searchBox->text().isEmpty()) {
            openSearch();
            return;
        }
        // The bar shows also when the key came with the bar hidden.
        searchBar->show();
        findNext(forward);
        updateSearchStatus();
    }

    // The next match; going round past the last (or the first) is said in the status bar.
    void findNext(bool forward) {
        // Only this note is cleared when a later find does not wrap; another note (from a print)
        // is left in place.
        const QString wrapped = tr("Search wrapped");
        if (view->findNext(forward) && view->findWrapped()) {
            showNote(wrapped, 5000);
        } else if (q->statusBar()->currentMessage() == wrapped) {
            q->statusBar()->clearMessage();
        }
    }

    void updateSearchStatus() {
        const int count = view->matchCount();
        // Matches may still come from pages not yet generated, since the view searches them as
        // they come, hence "Not found yet" while generation runs.
        const bool missing = !searchBox->text().isEmpty() && count == 0;
        QString text;
        if (missing) {
            text = view->generationFinished() ? tr("Not found") : tr("Not found yet");
        } else if (count > 0 && view->currentMatch() >= 0) {
            text = tr("Match %1 of %2 (page %3)")
                       .arg(view->currentMatch() + 1)
                       .arg(count)
                       .arg(view->matchPage(view->currentMatch()) + 1);
        } else if (count > 0) {
            text = tr("%1 matches").arg(count);
        }
        searchStatus->setText(text);
        // A missing text tints the box; any other state takes the style off again.
        searchBox->setStyleSheet(missing ? QStringLiteral("QLineEdit { background: #ffd8d8; }")
                                         : QString());
    }

    void addPrintCommands(QToolBar* bar) {
        printerSetupAction =
            addCommand(bar, "printerSetupAction", tr("Printer Setup…"), printerSetupIcon(),
                       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, [this] {
                           // The setup dialog is given the generated page count; the paper note
                           // and the print tip follow, since the setup may have changed the
                           // printer.
                           showNote(showPrinterSetup(q, view->generatedPages()));
                           updatePaperNote();
                           updatePrintTip();
                       });
        printAction = addCommand(
            bar, "printAction", tr("Print"), printIcon(), {QKeySequence::Print},
            [this] { print(); }, true);
        // Print asks nothing: its tip tells the printer, copies and pages it prints, as they are
        // when the pointer comes to it (another preview's printer setup may have changed them).
        QObject::connect(printAction, &QAction::hovered, q, [this] { updatePrintTip(); });
    }

    // Describes the shared printer, with the invoice's total page count, as it is when called.
    void updatePrintTip() {
        printAction->setToolTip(tr("Print (%1): %2")
                                    .arg(printAction->shortcut().toString(QKeySequence::NativeText),
                                         describePrint(sharedPrinter(), view->totalPages())));
    }

    void addFileCommands(QToolBar* bar) {
        // Save and Load share the filter of page files.
        const QString pageFiles = tr("Invoice page files (*.ipf)");
        addCommand(bar, "savePagesAction", tr("Save Pages…"),
                   themeIcon(q, "document-save", QStyle::SP_DialogSaveButton), {QKeySequence::Save},
                   [this, pageFiles] {
                       runFileCommand(true, tr("Save Pages"), pageFiles, QStringLiteral("ipf"),
                                      [this](const QString& name) { q->savePages(name); });
                   });
        addCommand(bar, "loadPagesAction", tr("Load Pages…"),
                   themeIcon(q, "document-open", QStyle::SP_DialogOpenButton), {QKeySequence::Open},
                   [this, pageFiles] {
                       runFileCommand(false, tr("Load Pages"), pageFiles, QStringLiteral("ipf"),
                                      [this](const QString& name) { q->loadPages(name); });
                   });
        addCommand(bar, "exportPdfAction", tr("Export PDF…"), pdfIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] {
                       runFileCommand(true, tr("Export to PDF"), tr("PDF files (*.pdf)"),
                                      QStringLiteral("pdf"),
                                      [this](const QString& name) { q->exportPdf(name); });
                   });
    }

    // At the right: a note on the printer's paper, the page in view (with generation's progress
    // while it runs) and the zoom; passing notes show at the left.
    void buildStatusBar() {
        pageLabel = new QLabel(q);
        pageLabel->setObjectName(QStringLiteral("pageLabel"));
        progressBar = new QProgressBar(q);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setMaximumWidth(200);
        progressBar->setTextVisible(false);
        zoomLabel = new QLabel(q);
        zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
        // Room for the widest zoom, e.g. "400 %", with a digit to spare.
        zoomLabel->setMinimumWidth(
            pageLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 %")));
        zoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // All permanent: a passing note (printer setup, print) hides none of them.
        paperLabel = new QLabel(q);
        paperLabel->setObjectName(QStringLiteral("paperLabel"));
        q->statusBar()->addPermanentWidget(paperLabel);
        q->statusBar()->addPermanentWidget(pageLabel);
        q->statusBar()->addPermanentWidget(progressBar);
        q->statusBar()->addPermanentWidget(zoomLabel);
    }

    // One count of pages: those generated. Printing waits for every page. The boxes of the tool
    // bar keep what is being typed in them, unless force.
    void updateStatus(bool force = false) {
        const int generated = view->generatedPages();
        // 1-based; 0 while no page exists.
        const int shown = generated == 0 ? 0 : view->currentIndex() + 1;
        const bool done = view->generationFinished();
        if (done) {
            pageLabel->setText(tr("Page %1 of %2").arg(shown).arg(generated));
        } else if (generated == 0) {
            pageLabel->setText(tr("Generating page 1 …"));
        } else {
            // With 3 of 7 pages generated and the second in view: "Page 2 of 3, generating 4 …".
            pageLabel->setText(
                tr("Page %1 of %2, generating %3 …").arg(shown).arg(generated).arg(generated + 1));
        }
        const int percent = qRound(view->zoom() * 100);
        zoomLabel->setText(QStringLiteral("%1 %").arg(percent));
        // A box with the focus keeps what the user is typing unless force.
        if (force || !zoomBox->hasFocus()) {
            shownZoom = QStringLiteral("%1 %").arg(percent);
            zoomBox->setEditText(shownZoom);
        }
        if (force || !pageBox->hasFocus()) {
            pageBox->setText(generated == 0 ? QString() : QString::number(shown));
        }
        pageTotal->setText(tr("of %1").arg(generated));
        progressBar->setVisible(!done);
        if (!done) {
            // The bar counts generated pages of the invoice's total.
            progressBar->setRange(0, view->totalPages());
            progressBar->setValue(generated);
        }
        const int index = view->currentIndex();
        // With no page generated, index 0 is not below -1, so next and last are disabled too.
        firstAction->setEnabled(generated > 0 && index > 0);
        previousAction->setEnabled(generated > 0 && index > 0);
        nextAction->setEnabled(index < generated - 1);
        lastAction->setEnabled(index < generated - 1);
        // Printing and the printer setup wait for every page.
        printerSetupAction->setEnabled(done);
        printAction->setEnabled(done);
        updatePrintTip();
        // The thumbnails follow the pages generated and the page in view.
        thumbnails->pagesChanged();
    }

    // One line in the status bar for a while: what a print or the printer setup set back.
    void showNote(const QString& note, int milliseconds = 20000) {
        // An empty note leaves the status bar's message as it is.
        if (!note.isEmpty()) {
            q->statusBar()->showMessage(note, milliseconds);
        }
    }

    // The program's printer has no Letter paper: the print is scaled onto its own.
    void updatePaperNote() {
        const QPrinter& printer = sharedPrinter();
        paperLabel->setText(describeSheet(printer, printSheetOf(printer)));
        // Hidden when describeSheet has nothing to say.
        paperLabel->setVisible(!paperLabel->text().isEmpty());
    }

    // ---- Commands ----

    void print() {
        // Without any printer no job starts; the user is told to install one or export a PDF.
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            showWarningBox(q, tr("No printer is installed. Install a printer to print "
                                 "the invoice, or export it to PDF"));
            return;
        }
        try {
            // An Error from starting the job shows in an error box; the window stays.
            q->printOn(sharedPrinter());
        } catch (const Error& e) {
            showErrorBox(q, e.message());
        }
    }

    // Asks for the file (Save and Export suggest invoice-NUMBER.EXTENSION in the folder last
    // used), then runs command on it; an error shows in the error box.
    void runFileCommand(bool save, const QString& caption, const QString& filter,
                        const QString& suffix, const std::function<void(const QString&)>& command) {
        // Save and Export suggest a name from the invoice number; Load only asks.
        const QString name = save
                                 ? askSaveFileName(q, caption, filter, suffix,
                                                   suggestedFileName(content.invoiceNumber, suffix))
                                 : askOpenFileName(q, caption, filter);
        // An empty name means the dialog was cancelled: nothing runs.
        if (name.isEmpty()) {
            return;
        }
        try {
            command(name);
        } catch (const Error& e) {
            showErrorBox(q, e.message());
        }
    }
};

PreviewWindow::PreviewWindow(ReportContent content, QWidget* parent)
    : QMainWindow(parent), d(std::make_unique<Private>(this, std::move(content))) {
    // The window is built and the callbacks set before the view is given content, since
    // showContent fires generationStarted and changed at once.
    d->buildWindow();
    // A note from the print job goes to the status bar, and the tip is redone because the
    // printer's state may have moved.
    d->printJob.noted = [this](const QString& note) {
        d->showNote(note);
        d->updatePrintTip();
    };
    d->printJob.finished = [this](const PrintSent& sent) {
        d->showNote(describeSent(sent));
        d->updatePrintTip();
    };
    d->updatePaperNote();
    // Before any page exists this shows "Generating page 1 …", empty page boxes and disabled page
    // commands.
    d->updateStatus();
    d->view->showContent(d->content);
    d->view->setFocus();
}

PreviewWindow::~PreviewWindow() {
    // The job is stopped first, so it reports nothing into a window that is going.
    d->printJob.cancel();
    // The boxes of the tool bar act when they lose the focus, the page view calls back into d
    // when it changes; neither may act on the other as the window goes.
    d->zoomBox->blockSignals(true);
    d->pageBox->blockSignals(true);
    d->searchBox->blockSignals(true);
    d->view->changed = nullptr;
    d->view->matchesChanged = nullptr;
    // d, a member, would go before the base class deletes the children; the central widget and the
    // callbacks into d it holds are deleted here while d still exists.
    delete takeCentralWidget();
}

int PreviewWindow::pageCount() const {
    // Counts pages generated so far, not the invoice's total.
    return d->view->generatedPages();
}

bool PreviewWindow::generationFinished() const {
    return d->view->generationFinished();
}

int PreviewWindow::currentPage() const {
    // 1-based, 0 while no page exists.
    return d->view->generatedPages() == 0 ? 0 : d->view->currentIndex() + 1;
}

double PreviewWindow::zoomPercent() const {
    return d->view->zoom() * 100;
}

void PreviewWindow::savePages(const QString& fileName) const {
    // Saves the preview's copy, with any words chosen in it.
    savePageFile(fileName, d->content);
}

void PreviewWindow::loadPages(const QString& fileName) {
    // If loadPageFile throws, the assignment never happens and the content shown stays.
    d->content = loadPageFile(fileName);
    d->updateTitle();
    d->view->showContent(d->content);
}

void PreviewWindow::exportPdf(const QString& fileName) const {
    writePdf(QuickRep1(), d->content, fileName);
}

void PreviewWindow::printOn(QPrinter& printer) {
    // The job is given the index of the page in view with the content and the printer.
    d->printJob.start(d->content, printer, d->view->currentIndex());
}

bool PreviewWindow::printing() const {
    return d->printJob.running();
}

QPrinter& PreviewWindow::sharedPrinter() {
    return invoice::sharedPrinter();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    // Generation stops with the window closed and goes on from that page when showEvent shows the
    // window again.
    d->view->stopGeneration();
    d->printJob.cancel();
    QMainWindow::closeEvent(event);
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    d->view->continueGeneration();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Each resize decides again whether Print keeps its text.
    d->fitToolBar();
}

}  // namespace invoice
