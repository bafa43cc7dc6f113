// The main window driven like a clerk drives it, under the offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "cp950.h"
#include "error.h"
#include "fixturedb.h"
#include "form1.h"
#include "messages.h"
#include "modal.h"
#include "picturebox.h"
#include "previewwindow.h"
#include "translations.h"
#include "ui_form1.h"

using namespace invoice;
using testing_support::BoxSeen;
using testing_support::whileRunning;

namespace {

const QString kDemo = QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);

void waitForPages(PreviewWindow* preview) {
    for (int i = 0; i < 500 && !preview->generationFinished(); ++i) {
        QTest::qWait(10);
    }
}

// Types any text, one key event a character (QTest's key clicks know only ASCII).
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const BoxSeen box = whileRunning([&] { form = std::make_unique<Form1>(kDemo); });
        ASSERT_FALSE(box.shown) << box.text.toStdString();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        if (form) {
            for (PreviewWindow* p : form->previews()) {
                p->close();
            }
            QApplication::processEvents();
        }
    }
    Ui::Form1& ui() { return *form->ui(); }
    BoxSeen print(const QString& number) {
        ui().Edit1->setText(number);
        return whileRunning([&] { QTest::mouseClick(ui().Button2, Qt::LeftButton); });
    }
    std::unique_ptr<Form1> form;
};

TEST_F(MainWindow, FollowsItsDefinition) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form->size(), QSize(617, 289));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // cannot be resized
    struct Control {
        QWidget* widget;
        QRect geometry;
        QString text;
    };
    const Control controls[] = {
        {ui().Panel1, {0, 0, 617, 286}, {}},
        {ui().Label1, {99, 23, 76, 20}, QStringLiteral("商業發票:")},
        {ui().Edit1, {180, 21, 104, 21}, {}},
        {ui().Label2, {16, 75, 177, 20}, QStringLiteral("Say total US dollars")},
        {ui().Edit2, {181, 73, 412, 21}, {}},
        {ui().Button5, {79, 168, 89, 25}, QStringLiteral("MARKS,  NO")},
        {ui().Image1, {183, 128, 161, 121}, {}},
        {ui().Button2, {423, 170, 94, 24}, QStringLiteral("Print")},
        {ui().Button3, {423, 217, 94, 24}, QStringLiteral("Close")},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
        QString text;
        if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            text = button->text();
            EXPECT_FALSE(button->isDefault() || button->autoDefault());
        }
        EXPECT_EQ(text, c.text) << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(ui().Label1->font().family(), QStringLiteral("AR PL UKai TW"));
    EXPECT_EQ(ui().Label1->font().pointSize(), 12);
    EXPECT_EQ(ui().Edit1->font().family(), QStringLiteral("Liberation Sans"));
}

TEST_F(MainWindow, TheTextBoxesAreNamedByTheirLabels) {
    const std::pair<QWidget*, QLabel*> boxes[] = {{ui().Edit1, ui().Label1},
                                                  {ui().Edit2, ui().Label2}};
    for (const auto& [box, label] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), label->text());
        // The label is the box's label for assistive technology too.
        const auto labelled = accessible->relations(QAccessible::Label);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled.first().first->object(), label);
    }
}

TEST_F(MainWindow, StartsInTheInvoiceNumberAndTabsThroughTheControlsInOrder) {
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit1);
    const QWidget* order[] = {ui().Edit2, ui().Button5, ui().Button2, ui().Button3, ui().Edit1};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindow, TheWordsTakeAtMostTwoHundredBytesTypedOrPasted) {
    ui().Edit2->setFocus();
    typeText(ui().Edit2, QString(99, QChar(0x58F9)));  // 198 bytes
    typeText(ui().Edit2, QStringLiteral("A"));         // 199
    typeText(ui().Edit2, QString(1, QChar(0x58F9)));   // would be 201: refused
    EXPECT_EQ(ui().Edit2->text().size(), 100);
    typeText(ui().Edit2, QStringLiteral("B"));  // 200: fits
    EXPECT_EQ(ui().Edit2->text().size(), 101);
    ui().Edit2->clear();
    QApplication::clipboard()->setText(QString(101, QChar(0x58F9)));
    QTest::keySequence(ui().Edit2, QKeySequence::Paste);
    EXPECT_LE(cp950Size(ui().Edit2->text()), 200);
    // The invoice number has no limit of its own.
    ui().Edit1->setText(QString(1000, u'9'));
    EXPECT_EQ(ui().Edit1->text().size(), 1000);
}

TEST_F(MainWindow, APasteIntoTheWordsKeepsWhatFitsInWholeCharacters) {
    const QString yi(1, QChar(0x58F9));                         // two bytes
    const QString smile = QString::fromUcs4(U"\U0001F600", 1);  // no code page 950 form: two
    struct Case {
        const char* what;
        QString before;
        int cursor;     // where the paste goes
        int selection;  // characters after the cursor the paste replaces
        QString pasted;
        QString after;
    };
    const Case cases[] = {
        {"101 Chinese characters into the empty box", {}, 0, 0, yi.repeated(101), yi.repeated(100)},
        {"at the end, on whole characters", yi.repeated(98) + u'A', 99, 0,
         QStringLiteral("BC") + yi, yi.repeated(98) + QStringLiteral("ABC")},
        {"a double-byte character never split", yi.repeated(99) + u'A', 100, 0,
         yi + QStringLiteral("B"), yi.repeated(99) + u'A'},
        {"nor a pair of surrogates", yi.repeated(99), 99, 0, QStringLiteral("A") + smile,
         yi.repeated(99) + u'A'},
        {"in the middle: the text after the cursor stays", yi.repeated(99), 49, 0,
         QStringLiteral("XYZ"), yi.repeated(49) + QStringLiteral("XY") + yi.repeated(50)},
        {"over a selection", yi.repeated(100), 0, 10, QString(30, u'A'),
         QString(20, u'A') + yi.repeated(90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui().Edit2->setText(c.before);
        ui().Edit2->setFocus();
        ui().Edit2->setSelection(c.cursor, c.selection);
        if (c.selection == 0) {
            ui().Edit2->setCursorPosition(c.cursor);
        }
        QApplication::clipboard()->setText(c.pasted);
        QTest::keySequence(ui().Edit2, QKeySequence::Paste);
        EXPECT_EQ(ui().Edit2->text(), c.after);
        EXPECT_LE(cp950Size(ui().Edit2->text()), 200);
        // The cursor stands after what was pasted.
        const QString kept =
            c.after.left(c.after.size() - (c.before.size() - c.cursor - c.selection));
        EXPECT_EQ(ui().Edit2->cursorPosition(), kept.size());
    }
    // Typed keys keep their limit: one that does not fit leaves the text as it was.
    ui().Edit2->setText(yi.repeated(100));
    typeText(ui().Edit2, QStringLiteral("A"));
    EXPECT_EQ(ui().Edit2->text(), yi.repeated(100));
}

TEST_F(MainWindow, EnterAndEscapeRunNoCommand) {
    ui().Edit1->setText(QStringLiteral("6070054"));
    ui().Edit1->setFocus();
    const BoxSeen box = whileRunning([&] {
        QTest::keyClick(ui().Edit1, Qt::Key_Return);
        QTest::keyClick(ui().Edit1, Qt::Key_Enter);
        QTest::keyClick(ui().Edit1, Qt::Key_Escape);
        QTest::qWait(50);
    });
    EXPECT_FALSE(box.shown);
    EXPECT_TRUE(form->previews().empty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, PrintOpensAPreviewOfTheInvoice) {
    const BoxSeen box = print(QStringLiteral("6070061"));
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    ASSERT_EQ(form->previews().size(), 1u);
    PreviewWindow* preview = form->previews().front();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Print Preview - 6070061"));
    waitForPages(preview);
    EXPECT_EQ(preview->pageCount(), 2);
    EXPECT_EQ(preview->currentPage(), 1);
}

TEST_F(MainWindow, PrintWithoutDataTellsSoAndSelectsTheNumber) {
    // The wait cursor stands while the statements run, and is gone when the box shows.
    std::vector<bool> waiting;
    form->source().ADOConnection2.setStatementObserver([&](const QString&) {
        waiting.push_back(QApplication::overrideCursor() != nullptr &&
                          QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });
    const BoxSeen box = print(QStringLiteral("1234567"));
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(waiting, std::vector<bool>{true});
    EXPECT_FALSE(box.waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Wide enough for its caption beside the title bar's buttons, not just for its text.
    EXPECT_GE(box.size.width(), 240);
    EXPECT_EQ(box.text, QStringLiteral("無此資料!!"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.title, applicationTitle(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(form->previews().empty());
    EXPECT_EQ(form->focusWidget(), ui().Edit1);
    EXPECT_EQ(ui().Edit1->selectedText(), QStringLiteral("1234567"));
}

TEST_F(MainWindow, TwoPreviewsKeepTheirOwnInvoices) {
    print(QStringLiteral("6070061"));
    print(QStringLiteral("6070054"));
    ASSERT_EQ(form->previews().size(), 2u);
    for (PreviewWindow* p : form->previews()) {
        waitForPages(p);
    }
    EXPECT_EQ(form->previews()[0]->pageCount(), 2);
    EXPECT_EQ(form->previews()[1]->pageCount(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, CloseEndsTheProgramAlsoWithAPreviewOpen) {
    print(QStringLiteral("6070054"));
    ASSERT_EQ(form->previews().size(), 1u);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QTest::mouseClick(ui().Button3, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->previews().empty());
}

TEST(MainWindowErrors, DatabaseErrorsAreShownInTheErrorBox) {
    // Start-up: the box comes first, and the window opens all the same.
    const QString missing = QStringLiteral("Provider=SQLite;Data Source=/no/such/sales.sqlite");
    std::unique_ptr<Form1> form;
    const BoxSeen atStart = whileRunning([&] { form = std::make_unique<Form1>(missing); });
    EXPECT_TRUE(atStart.shown);
    EXPECT_EQ(atStart.icon, QMessageBox::Critical);
    ASSERT_TRUE(form);
    // Print tries again and fails in the same box.
    form->ui()->Edit1->setText(QStringLiteral("6070054"));
    const BoxSeen atPrint = whileRunning([&] { form->Button2Click(); });
    EXPECT_TRUE(atPrint.shown);
    EXPECT_EQ(atPrint.icon, QMessageBox::Critical);
    EXPECT_TRUE(atPrint.text.endsWith(u'.')) << atPrint.text.toStdString();
    EXPECT_FALSE(atPrint.waitCursor);  // an error box is never under the wait cursor
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->previews().empty());
}

// At start-up the box shows the driver's text as it stands, then the lines that say where the
// connection string came from and where it is set.
TEST(MainWindowErrors, AFailedStartShowsWhereTheConnectionIsSet) {
    const QString missing = QStringLiteral("Provider=SQLite;Data Source=/no/such/sales.sqlite");
    const QString driverText = [&] {
        InvoiceSource source(missing);
        try {
            source.openConnection();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    }();
    ASSERT_FALSE(driverText.isEmpty());
    const QStringList hint{QStringLiteral("The connection string came from here."),
                           QStringLiteral("Set it there.")};
    std::unique_ptr<Form1> form;
    const BoxSeen box = whileRunning([&] { form = std::make_unique<Form1>(missing, hint); });
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, withFullStop(driverText) + QStringLiteral("\n\n") + hint.join(u'\n'));
}

// The server goes away at start-up, between two Print commands and in the middle of one: each
// time the command ends in the error box with nothing opened, and once the server is back the
// next Print connects again and opens the preview.
TEST(MainWindowErrors, TheServerGoingAwayNeverStopsTheWindow) {
    using testing_support::Engine;
    std::string why;
    if (!testing_support::engineAvailable(Engine::PostgreSQL, why)) {
        GTEST_SKIP() << why;
    }
    testing_support::FixtureDb db(
        Engine::PostgreSQL,
        testing_support::invoiceSql({{"A", "X", "1.5", "1"}, {"B", "Y", "2", "3"}}));
    testing_support::PgServerBack serverBack;
    ASSERT_EQ(testing_support::pgCtl("stop"), 0);
    std::unique_ptr<Form1> form;
    const BoxSeen atStart =
        whileRunning([&] { form = std::make_unique<Form1>(db.connectionString()); });
    EXPECT_TRUE(atStart.shown);
    EXPECT_EQ(atStart.icon, QMessageBox::Critical);
    ASSERT_TRUE(form);
    form->show();
    form->ui()->Edit1->setText(QStringLiteral("6070054"));
    const auto print = [&] { return whileRunning([&] { form->Button2Click(); }); };
    const auto previewOpened = [&](std::size_t count) {
        EXPECT_EQ(form->previews().size(), count);
        if (form->previews().size() == count && count > 0) {
            waitForPages(form->previews().back());
            EXPECT_EQ(form->previews().back()->pageCount(), 1);
        }
    };

    EXPECT_TRUE(print().shown);  // still down
    previewOpened(0);
    ASSERT_EQ(testing_support::pgCtl("start"), 0);
    EXPECT_FALSE(print().shown);
    previewOpened(1);

    ASSERT_EQ(testing_support::pgCtl("stop"), 0);  // between two Print commands
    const BoxSeen between = print();
    EXPECT_TRUE(between.shown);
    EXPECT_EQ(between.icon, QMessageBox::Critical);
    previewOpened(1);
    ASSERT_EQ(testing_support::pgCtl("start"), 0);
    EXPECT_FALSE(print().shown);
    previewOpened(2);

    int statements = 0;  // in the middle of a Print, before the second line's look-ups
    form->source().ADOConnection2.setStatementObserver([&](const QString&) {
        if (++statements == 5) {
            ASSERT_EQ(testing_support::pgCtl("stop"), 0);
        }
    });
    EXPECT_TRUE(print().shown);
    previewOpened(2);
    form->source().ADOConnection2.setStatementObserver(nullptr);
    ASSERT_EQ(testing_support::pgCtl("start"), 0);
    EXPECT_FALSE(print().shown);
    previewOpened(3);
    EXPECT_TRUE(form->isVisible());
    for (PreviewWindow* p : form->previews()) {
        p->close();
    }
    QApplication::processEvents();
}

class Marks : public MainWindow {
  protected:
    // Runs the marks command, answering its dialog with a file name, or cancelling it.
    BoxSeen marks(const std::optional<QString>& answer) {
        return whileRunning(
            [&] { form->Button5Click(); },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                if (dialog == nullptr) {
                    ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
                    modal->close();
                    return;
                }
                if (answer) {
                    // Typed into the name field, as a clerk does: only once the dialog is the
                    // active window and the field has the keyboard focus. The dialog opens with
                    // the name confirmed last selected in its file list, and Qt's dialog drops
                    // that selection for a new name only when the name field has the focus;
                    // a name set before the window system has activated the dialog (it does
                    // so later on a busy machine) leaves the old file selected, and the dialog
                    // returns that one. A clerk cannot type there any sooner.
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(name, nullptr);
                    if (!dialog->isActiveWindow() || !name->hasFocus()) {
                        return;  // asked again at the next poll
                    }
                    name->setText(*answer);
                    static_cast<QDialog*>(dialog)->accept();
                } else {
                    dialog->reject();
                }
            });
    }
    QString bitmap(const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QLatin1String(name));
        image.save(path, "BMP");
        return path;
    }
    const Picture& picture() { return form->ui()->Image1->picture(); }
    QTemporaryDir dir;
};

TEST_F(Marks, CancelLoadsTheLastConfirmedNameAgain) {
    BoxSeen box = marks(std::nullopt);  // nothing confirmed yet: the empty picture, no message
    EXPECT_FALSE(box.shown);
    EXPECT_TRUE(picture().isEmpty());

    const QString good = bitmap("marks.BMP", {50, 40});
    box = marks(good);
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(picture().naturalSize(), QSize(50, 40));

    box = marks(dir.filePath(QStringLiteral("marks.jpg")));
    EXPECT_EQ(box.text, QStringLiteral("Unknown picture file extension (.jpg)"));
    EXPECT_EQ(picture().naturalSize(), QSize(50, 40));  // a failed load keeps the picture
    box = marks(std::nullopt);                          // the name confirmed last is tried again
    EXPECT_EQ(box.text, QStringLiteral("Unknown picture file extension (.jpg)"));

    const QString gone = dir.filePath(QStringLiteral("gone.bmp"));
    box = marks(gone);
    EXPECT_EQ(box.text, QStringLiteral("Cannot open file %1.").arg(gone));
    EXPECT_EQ(picture().naturalSize(), QSize(50, 40));

    box = marks(dir.filePath(QStringLiteral("noextension")));
    EXPECT_FALSE(box.shown);
    EXPECT_TRUE(picture().isEmpty());
}

TEST_F(Marks, AFifoNamedAsAPictureIsRefusedWithoutWaiting) {
    marks(bitmap("marks.bmp", {50, 40}));
    const QString fifo = dir.filePath(QStringLiteral("fifo.emf"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const BoxSeen box = marks(fifo);
    EXPECT_EQ(box.text, QStringLiteral("Cannot open file %1: it is a FIFO, not a file.").arg(fifo));
    EXPECT_EQ(picture().naturalSize(), QSize(50, 40));
}

TEST_F(Marks, ThePictureReachesTheNextPrintOnly) {
    marks(bitmap("first.bmp", {30, 30}));
    print(QStringLiteral("6070054"));
    ASSERT_EQ(form->previews().size(), 1u);
    marks(bitmap("second.bmp", {60, 60}));
    EXPECT_EQ(picture().naturalSize(), QSize(60, 60));
    print(QStringLiteral("6070054"));
    EXPECT_EQ(form->previews().size(), 2u);
}

}  // namespace

// The interface in Traditional Chinese, from the translations the build made beside the program
// and Qt's own: the texts the program adds are Chinese; the window definition's captions, the
// preview's caption, the message boxes' OK and the system's message stay as they are.
class ChineseInterface : public MainWindow {
  protected:
    void SetUp() override {
        translations.load({QStringLiteral("zh_TW.UTF-8")},
                          translationFolders(QStringLiteral(INVOICE_BINARY_DIR)),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        translations.install();
        ASSERT_FALSE(translations.programFile().isEmpty()) << "no translation beside the program";
        MainWindow::SetUp();
    }
    InterfaceTranslations translations;  // gone with the test: English again after it
};

TEST_F(ChineseInterface, ThePreviewSpeaksChineseAndTheWindowDefinitionStaysAsItIs) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(ui().Button2->text(), QStringLiteral("Print"));
    EXPECT_EQ(ui().Button3->text(), QStringLiteral("Close"));
    EXPECT_EQ(ui().Button5->text(), QStringLiteral("MARKS,  NO"));
    EXPECT_EQ(ui().Label1->text(), QStringLiteral("商業發票:"));
    EXPECT_EQ(ui().Label2->text(), QStringLiteral("Say total US dollars"));

    print(QStringLiteral("6070061"));
    ASSERT_EQ(form->previews().size(), 1u);
    PreviewWindow* preview = form->previews().front();
    waitForPages(preview);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Print Preview - 6070061"));
    const auto action = [&](const char* name) {
        return preview->findChild<QAction*>(QLatin1String(name));
    };
    EXPECT_EQ(action("thumbnailsAction")->text(), QStringLiteral("縮圖"));
    EXPECT_EQ(action("nextPageAction")->toolTip(),
              QStringLiteral("下一頁 (%1)")
                  .arg(QKeySequence(Qt::Key_PageDown).toString(QKeySequence::NativeText)));
    EXPECT_TRUE(action("printAction")->toolTip().startsWith(QStringLiteral("列印（")))
        << action("printAction")->toolTip().toStdString();
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("pageLabel"))->text(),
              QStringLiteral("第 1 頁，共 2 頁"));
}

TEST_F(ChineseInterface, TheMessageBoxKeepsItsMessageAndItsOk) {
    // Qt's translation is there: a box left to Qt would read otherwise.
    ASSERT_NE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
    const BoxSeen box = print(QStringLiteral("1234567"));
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, QStringLiteral("無此資料!!"));
    EXPECT_EQ(box.buttonTexts, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(box.title, applicationTitle(QCoreApplication::applicationFilePath()));
}
