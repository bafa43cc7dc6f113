// The real invoice program run as a separate process, as a script runs it.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing_support {

struct RunResult {
    int status;
    QString out;
    QString err;
};

// Runs program (the invoice binary, or a shell around it) with args, env and input on its
// standard input.
inline RunResult runInvoiceLike(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env, const QByteArray& input = {}) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline RunResult runInvoice(
    const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
    const QByteArray& input = {}) {
    return runInvoiceLike(QStringLiteral(INVOICE_BINARY), args, env, input);
}

// What a tool (pdfinfo, pdftotext, pdffonts) writes on standard output.
inline QString toolOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace testing_support
