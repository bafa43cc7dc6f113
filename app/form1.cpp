#include "form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QValidator>
#include <algorithm>
#include <new>
#include <optional>

#include "amountwords.h"
#include "cp950.h"
#include "error.h"
#include "facenames.h"
#include "messagebox.h"
#include "messages.h"
#include "picture.h"
#include "previewwindow.h"
#include "printcommand.h"
#include "ui_form1.h"

namespace invoice {
namespace {

// The texts the main window adds to those of its definition, which stay as they are in every
// language.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Form1)
};

// Keeps the text within a number of code page 950 bytes. What was just typed, pasted or dropped
// ends at the cursor: of it, the longest run of whole characters from its start that fits stays,
// as an edit control with a length limit inserts only what fits (nothing, when not even its first
// character does).
class Cp950LimitValidator : public QValidator {
  public:
    Cp950LimitValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
    State validate(QString& input, int& pos) const override {
        int over = cp950Size(input) - maxBytes_;
        if (over <= 0) {
            return Acceptable;
        }
        const auto end = std::clamp<qsizetype>(pos, 0, input.size());
        qsizetype start = end;
        while (over > 0 && start > 0) {
            qsizetype from = start - 1;
            char32_t codePoint = input.at(from).unicode();
            if (from > 0 && input.at(from).isLowSurrogate() &&
                input.at(from - 1).isHighSurrogate()) {
                --from;
                codePoint = QChar::surrogateToUcs4(input.at(from), input.at(from + 1));
            }
            over -= cp950CharSize(codePoint);
            start = from;
        }
        if (over > 0) {
            return Invalid;
        }
        input.remove(start, end - start);
        pos = static_cast<int>(start);
        return Acceptable;
    }

  private:
    int maxBytes_;
};

// The faces the window definition names are drawn with their free substitutes.
void substituteFonts(QWidget* root) {
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets + QList<QWidget*>{root}) {
        if (!w->testAttribute(Qt::WA_SetFont)) {
            continue;
        }
        QFont font = w->font();
        font.setFamily(substituteFace(font.family()));
        w->setFont(font);
    }
}

// The wait cursor while a command works without handling events; the window system is told
// at once, since the event loop does not run until the work is done.
class WaitCursor {
  public:
    WaitCursor() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QGuiApplication::sync();
    }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

Form1::Form1(const QString& connectionString, QWidget* parent)
    : Form1(connectionString, QStringList(), parent) {}

Form1::Form1(const QString& connectionString, const QStringList& connectionHint, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::Form1>()),
      source_(connectionString),
      memoryTable1_(makeInvoiceLineTable()),
      openDialog2_(new QFileDialog(this)) {
    ui_->setupUi(this);
    substituteFonts(this);
    setFixedSize(size());
    // Centred on the screen when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    ui_->Edit2->setValidator(new Cp950LimitValidator(kWordsMaxBytes, ui_->Edit2));
    ui_->Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ui_->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(ui_->Button5, &QPushButton::clicked, this, [this] { Button5Click(); });

    // No filter, no title of its own; a typed name of a missing file is accepted.
    openDialog2_->setObjectName(QStringLiteral("OpenDialog2"));
    openDialog2_->setFileMode(QFileDialog::AnyFile);
    openDialog2_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog2_->setOption(QFileDialog::DontConfirmOverwrite);
    openDialog2_->setOption(QFileDialog::DontUseNativeDialog);

    try {
        source_.openConnection();
    } catch (const Error& e) {
        // The driver's text first, as it stands; then where the connection string is set.
        showErrorBox(
            nullptr,
            connectionHint.isEmpty() || dynamic_cast<const ModuleMissing*>(&e) != nullptr
                ? e.message()
                : withFullStop(e.message()) + QStringLiteral("\n\n") + connectionHint.join(u'\n'));
    }
    ui_->Edit1->setFocus();
}

Form1::~Form1() = default;

std::vector<PreviewWindow*> Form1::previews() const {
    std::vector<PreviewWindow*> open;
    for (const auto& p : previews_) {
        if (p) {
            open.push_back(p);
        }
    }
    return open;
}

void Form1::Button2Click() {
    try {
        std::optional<WaitCursor> waiting(std::in_place);
        PrintRequest request;
        request.invoiceNumber = ui_->Edit1->text();
        request.words = ui_->Edit2->text();
        request.marks = ui_->Image1->picture();
        std::optional<ReportContent> content = buildInvoice(source_, memoryTable1_, request);
        if (!content) {
            waiting.reset();
            showNoDataBox(this);
            activateWindow();
            ui_->Edit1->setFocus();
            ui_->Edit1->selectAll();
            return;
        }
        auto* preview = new PreviewWindow(std::move(*content));
        preview->setAttribute(Qt::WA_DeleteOnClose);
        previews_.erase(std::remove(previews_.begin(), previews_.end(), nullptr), previews_.end());
        previews_.emplace_back(preview);
        // Maximised; without a window manager that honours it, the same size by hand.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            preview->setGeometry(screen->availableGeometry());
        }
        preview->showMaximized();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the first page
    } catch (const Error& e) {
        showErrorBox(this, e.message());
    } catch (const std::bad_alloc&) {
        showErrorBox(this, Text::tr("Not enough memory to print the invoice"));
    }
}

void Form1::Button3Click() {
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, also while previews are open.
    for (PreviewWindow* preview : previews()) {
        preview->close();
    }
    event->accept();
    QCoreApplication::quit();
}

void Form1::Button5Click() {
    // The name field starts with the name confirmed last.
    if (!confirmedFileName_.isEmpty()) {
        const QFileInfo info(confirmedFileName_);
        openDialog2_->setDirectory(info.absolutePath());
        openDialog2_->selectFile(info.fileName());
    }
    if (openDialog2_->exec() == QDialog::Accepted && !openDialog2_->selectedFiles().isEmpty()) {
        confirmedFileName_ = openDialog2_->selectedFiles().constFirst();
    }
    // The name completion's list may still stand after Enter closed the dialog; it would take
    // the next click anywhere.
    for (QCompleter* completer : openDialog2_->findChildren<QCompleter*>()) {
        if (QAbstractItemView* popup = completer->popup(); popup && popup->isVisible()) {
            popup->hide();
        }
    }
    // A cancelled dialog loads the name confirmed last, or the empty name.
    try {
        ui_->Image1->setPicture(loadPicture(confirmedFileName_));
    } catch (const Error& e) {
        showErrorBox(this, e.message());
    } catch (const std::bad_alloc&) {
        showErrorBox(this,
                     Text::tr("Not enough memory to load the picture %1").arg(confirmedFileName_));
    }
}

}  // namespace invoice
