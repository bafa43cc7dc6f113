// The language of the interface, through the real program as a separate process: --help and the
// messages follow the messages locale of the environment; the system's own texts and the
// printed invoice are the same in every language.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cli.h"
#include "runinvoice.h"

using namespace invoice;
using testing_support::runInvoice;
using testing_support::RunResult;
using testing_support::toolOutput;

namespace {

const QString kDemo = QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB);

// The test's environment with the locale variables replaced by those given ("NAME=VALUE").
QProcessEnvironment withLocale(const QStringList& settings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LANG"}) {
        env.remove(QLatin1String(name));
    }
    for (const QString& setting : settings) {
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    }
    return env;
}

// What Qt says on standard error when the machine has no such system locale (it then works in
// C.UTF-8); nothing of the program.
QString withoutLocaleNotice(const QString& err) {
    QStringList kept;
    bool notice = false;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Detected locale "))) {
            notice = true;
            continue;
        }
        if (notice && (line.startsWith(QLatin1String("Qt depends on a UTF-8 locale")) ||
                       line.startsWith(QLatin1String("If this causes problems")))) {
            continue;
        }
        kept << line;
    }
    return kept.join(u'\n');
}

}  // namespace

// The messages locale, and LANGUAGE with it, choose the language of --help; the C locale is
// English whatever LANGUAGE says, and so is a language without a translation.
TEST(Language, HelpFollowsTheMessagesLocale) {
    const struct {
        QStringList locale;
        bool chinese;
    } cases[] = {
        {{"LANG=zh_TW.UTF-8"}, true},
        {{"LANG=C", "LC_MESSAGES=zh_TW.UTF-8"}, true},
        {{"LANG=C.UTF-8", "LC_ALL=zh_TW.UTF-8"}, true},
        {{"LANG=de_DE.UTF-8", "LANGUAGE=fr:zh_TW"}, true},
        {{"LANG=zh_HK.UTF-8"}, true},  // traditional characters too
        {{}, false},
        {{"LANG=C"}, false},
        {{"LANG=zh_TW.UTF-8", "LC_ALL=C"}, false},
        {{"LANG=C", "LANGUAGE=zh_TW"}, false},
        {{"LANG=zh_TW.UTF-8", "LANGUAGE=en:zh_TW"}, false},
        {{"LANG=zh_CN.UTF-8"}, false},  // simplified characters: no translation
        {{"LANG=de_DE.UTF-8"}, false},
    };
    const QString english = usageText(QStringLiteral("invoice"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.join(u' ').toStdString());
        const RunResult r = runInvoice({"--help"}, withLocale(c.locale));
        EXPECT_EQ(r.status, 0);
        if (!c.chinese) {
            EXPECT_EQ(r.out, english);  // byte for byte
            continue;
        }
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("用法：invoice [CONNECTION]")))
            << r.out.toStdString();
        // The options' names stay, their descriptions are Chinese, in the same columns.
        EXPECT_TRUE(r.out.contains(QStringLiteral(
            "\n  --pdf FILE           將發票寫入 FILE 成為一個 PDF，每張從新的一頁開始；\n")))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("\n  --help               顯示本說明\n")));
        for (const QString& name : optionNames()) {
            if (name.startsWith(QLatin1String("--"))) {
                EXPECT_TRUE(r.out.contains(QStringLiteral("\n  ") + name)) << name.toStdString();
            }
        }
    }
}

// Errors on standard error are Chinese; the exit statuses, the program's name before them and
// the messages the system gives itself stay.
TEST(Language, MessagesOnStandardErrorAreChineseAndTheSystemsOwnStay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    const struct {
        QStringList args;
        int status;
        QString chinese;  // the whole of standard error
        QString english;
    } cases[] = {
        {{"--bogus"},
         64,
         "invoice：不明的選項 --bogus\n請執行「invoice --help」以取得更多資訊。",
         "invoice: unknown option --bogus\nTry 'invoice --help' for more information."},
        {{"--invoice", "6070054", "--pdf", pdf, "--copies", "2"},
         64,
         "invoice：--copies 需要 --print\n請執行「invoice --help」以取得更多資訊。",
         "invoice: --copies needs --print\nTry 'invoice --help' for more information."},
        {{"--connection", kDemo, "--invoice", "4711", "--pdf", pdf}, 2, "無此資料!!", "無此資料!!"},
        {{"--connection", kDemo, "--invoice", "6070054", "--marks", dir.filePath("marks.jpg"),
          "--pdf", pdf},
         1,
         "invoice: Unknown picture file extension (.jpg)",
         "invoice: Unknown picture file extension (.jpg)"},
        {{"--connection", kDemo, "--invoice", "6070054", "--pdf-dir", dir.filePath("none")},
         1,
         QStringLiteral("invoice: 資料夾 %1 不存在.").arg(dir.filePath("none")),
         QStringLiteral("invoice: The folder %1 does not exist.").arg(dir.filePath("none"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const RunResult zh = runInvoice(c.args, withLocale({"LANG=zh_TW.UTF-8"}));
        EXPECT_EQ(zh.status, c.status);
        EXPECT_EQ(withoutLocaleNotice(zh.err), c.chinese);
        const RunResult en = runInvoice(c.args, withLocale({"LANG=C"}));
        EXPECT_EQ(en.status, c.status);
        EXPECT_EQ(en.err.trimmed(), c.english);
    }
}

// The invoice printed by a clerk who reads Chinese is the one printed by one who reads English:
// the interface's language changes nothing on the page. The report's own locale (its numbers
// and date) is the same in each pair compared.
TEST(Language, ThePrintedInvoiceIsTheSameInEveryLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto render = [&](const QString& name, const QStringList& locale,
                            const QStringList& extra) {
        const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
        const RunResult r = runInvoice(QStringList{"--connection", kDemo, "--invoice", "6070061",
                                                   "--words", "auto", "--pdf", pdf} +
                                           extra,
                                       withLocale(locale));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return std::pair{toolOutput(QStringLiteral("pdftotext"), {"-layout", pdf, "-"}),
                         withoutLocaleNotice(r.err)};
    };
    // Chinese messages, the report in the Taiwanese locale; then the same locale in English.
    const auto [chinese, chineseErr] = render("zh", {"LANG=zh_TW.UTF-8"}, {});
    const auto [english, englishErr] = render("en", {"LANG=zh_TW.UTF-8", "LANGUAGE=en"}, {});
    ASSERT_TRUE(english.contains(QStringLiteral("H_CI6070061"))) << english.toStdString();
    EXPECT_EQ(chinese, english);
    // The pre-print check's warning was Chinese, the other English: the two runs differed.
    EXPECT_TRUE(chineseErr.contains(QStringLiteral("警告"))) << chineseErr.toStdString();
    EXPECT_TRUE(englishErr.contains(QStringLiteral("warning"))) << englishErr.toStdString();
    // With the report's locale pinned, the Chinese interface prints what the C locale prints.
    const auto [pinned, pinnedErr] = render("pinned", {"LANG=zh_TW.UTF-8"}, {"--locale", "C"});
    const auto [plain, plainErr] = render("c", {"LANG=C"}, {});
    EXPECT_EQ(pinned, plain);
}
