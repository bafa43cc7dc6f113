// The print system's jobs through CUPS: the sheets in a PDF file of the job's own, sent to the
// printer's queue as one job with its options.

#include <cups/cups.h>

#include <QCoreApplication>
#include <QDir>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>
#include <utility>
#include <vector>

#include "error.h"
#include "printsystem.h"

namespace invoice {
namespace {

// The texts of printing.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::PrintJob)
};

// Qt's CUPS print engine keeps the print system's options the printer dialog chose under this
// key (the dialog's advanced options, page set, banners, ...), name and value in turn.
constexpr auto cupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The options of a print system job: the paper, portrait (the form's orientation), the copies
// the print system makes, the sides, and what the printer dialog chose besides, except what
// would change the page (orientation, paper, page ranges: the job holds just the pages chosen).
struct JobOptions {
    std::vector<std::pair<QByteArray, QByteArray>> pairs;

    void add(const QByteArray& name, const QByteArray& value) {
        for (auto& pair : pairs) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(name, value);
    }
};

JobOptions jobOptions(const QPrinter& printer, const PrintSheet& sheet) {
    JobOptions options;
    const QStringList chosen = printer.printEngine()->property(cupsOptionsKey).toStringList();
    static const QStringList kept = {
        QStringLiteral("landscape"),   QStringLiteral("orientation-requested"),
        QStringLiteral("media"),       QStringLiteral("PageSize"),
        QStringLiteral("PageRegion"),  QStringLiteral("page-ranges"),
        QStringLiteral("copies"),      QStringLiteral("Collate"),
        QStringLiteral("fit-to-page"), QStringLiteral("print-scaling")};
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
        if (!kept.contains(chosen[i], Qt::CaseInsensitive)) {
            options.add(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
        }
    }
    options.add("media", sheet.paper.key().toUtf8());
    options.add("orientation-requested", "3");  // portrait
    // The job's page is the paper's own size already: nothing is to be scaled again.
    options.add("print-scaling", "none");
    const int copies = std::max(1, printer.copyCount());
    options.add("copies", QByteArray::number(copies));
    options.add("Collate", printer.collateCopies() ? "True" : "False");
    switch (printer.duplex()) {
        case QPrinter::DuplexNone:
            options.add("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
        case QPrinter::DuplexLongSide:
            options.add("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            options.add("sides", "two-sided-short-edge");
            break;
    }
    return options;
}

// Sends a finished job file to the print system as one job. Returns its job number.
int submit(const QString& printerName, const QString& fileName, const QString& title,
           const JobOptions& options) {
    std::vector<cups_option_t> list;
    list.reserve(options.pairs.size());
    for (const auto& [name, value] : options.pairs) {
        list.push_back(cups_option_t{const_cast<char*>(name.constData()),
                                     const_cast<char*>(value.constData())});
    }
    // A printer instance ("name/instance") is printed to on its printer.
    const QByteArray destination = printerName.section(u'/', 0, 0).toUtf8();
    const int job =
        cupsPrintFile(destination.constData(), QFile::encodeName(fileName).constData(),
                      title.toUtf8().constData(), static_cast<int>(list.size()), list.data());
    if (job <= 0) {
        throw Error(Text::tr("The printer %1 did not take the print. %2")
                        .arg(printerName, QString::fromUtf8(cupsLastErrorString())));
    }
    return job;
}

// The sheets in a temporary PDF file, removed with the job whether it was sent or not.
std::unique_ptr<QTemporaryFile> newJobFile() {
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/invoice-print-XXXXXX.pdf"));
    if (!file->open()) {
        throw Error(Text::tr("The print file could not be made. %1").arg(file->errorString()));
    }
    return file;
}

class CupsJob final : public SheetOutput {
  public:
    CupsJob(QPrinter& printer, const PrintSheet& sheet, const QString& title)
        : printer_(printer),
          sheet_(sheet),
          title_(title),
          file_(newJobFile()),
          pdf_(std::make_unique<PdfSheets>(file_.get(), sheet, title)) {}

    void addSheet(const Draw& draw) override { pdf_->add(draw); }

    int send() override {
        pdf_->end();
        if (!file_->flush()) {
            throw Error(
                Text::tr("The print file could not be written. %1").arg(file_->errorString()));
        }
        return submit(printer_.printerName(), file_->fileName(), title_,
                      jobOptions(printer_, sheet_));
    }

  private:
    QPrinter& printer_;
    PrintSheet sheet_;
    QString title_;
    std::unique_ptr<QTemporaryFile> file_;
    std::unique_ptr<PdfSheets> pdf_;  // before the file goes
};

}  // namespace

std::unique_ptr<SheetOutput> newCupsJob(QPrinter& printer, const PrintSheet& sheet,
                                        const QString& title) {
    return std::make_unique<CupsJob>(printer, sheet, title);
}

}  // namespace invoice

// The module's entry: the maker of a job.
extern "C" Q_DECL_EXPORT invoice::NewJob invoice_cups_job() {
    return &invoice::newCupsJob;
}
