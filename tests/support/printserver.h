#pragma once

// The throwaway print server of scripts/with-cups.sh: its queues write every job as a PDF file
// into the folder INVOICE_CUPS_OUT, as QUEUE-JOB.pdf with the job's name in QUEUE-JOB.title.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>

namespace testing_support {

// Skips the test when it runs without the print server (scripts/test.sh always starts one).
#define REQUIRE_PRINT_SERVER()                                                          \
    if (qEnvironmentVariableIsEmpty("INVOICE_CUPS_OUT")) {                              \
        GTEST_SKIP() << "no test print server (INVOICE_CUPS_OUT): run the tests under " \
                        "scripts/with-cups.sh, as scripts/test.sh does";                \
    }

inline QString printOutFolder() {
    return qEnvironmentVariable("INVOICE_CUPS_OUT");
}

// The PDF files the queue printed, oldest job first.
inline QStringList printedFiles(const QString& queue) {
    QStringList files;
    const QDir out(printOutFolder());
    for (const QString& name : out.entryList({queue + QStringLiteral("-*.pdf")}, QDir::Files)) {
        files << out.filePath(name);
    }
    const auto job = [&](const QString& file) {
        return QFileInfo(file).completeBaseName().mid(queue.size() + 1).toInt();
    };
    std::sort(files.begin(), files.end(),
              [&](const QString& a, const QString& b) { return job(a) < job(b); });
    return files;
}

// The name the job of a printed file had in the queue.
inline QString printedJobName(const QString& pdf) {
    QFile title(pdf.chopped(4) + QStringLiteral(".title"));
    return title.open(QIODevice::ReadOnly) ? QString::fromUtf8(title.readAll()).trimmed()
                                           : QString();
}

// Every job the print server knows of on the queue, waiting, printing or done, one line each.
inline QStringList queueJobs(const QString& queue) {
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"),
                 {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
    lpstat.waitForFinished(20000);
    return QString::fromUtf8(lpstat.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Waits until the queue has printed more than `before` files; returns the newest, or nothing.
inline QString waitForPrinted(const QString& queue, qsizetype before, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QStringList files = printedFiles(queue);
        if (files.size() > before) {
            return files.last();
        }
        QThread::msleep(50);
    }
    return {};
}

// The output of a poppler tool on a PDF file.
inline QString poppler(const QString& tool, const QStringList& arguments) {
    QProcess p;
    p.start(tool, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The box around every word of the PDF's pages, in points from the page's top-left corner.
inline QRectF textBounds(const QString& pdf) {
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re"));
    QRectF bounds;
    auto it = word.globalMatch(
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    while (it.hasNext()) {
        const auto m = it.next();
        bounds |= QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    return bounds;
}

}  // namespace testing_support
