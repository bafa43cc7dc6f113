/*
 * Makes the parts of an invoice PDF's document information: its title, text strings in UTF-16BE
 * hex and UTC dates. withDocumentInfo appends an incremental update that redefines the information
 * object under the number the old trailer gave it, with a one-entry cross-reference section and a
 * trailer chained to the old one.
 */
#include "pdfmetadata.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>

#include "error.h"

namespace invoice {

namespace {

// The texts of the PDF's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

}  // namespace

QString invoiceTitle(const QString& invoiceNumber) {
    const QString number = invoiceNumber.trimmed();
    // The number is trimmed first, so "  42 " gives "Invoice 42".
    return number.isEmpty() ? QStringLiteral("Invoice") : QStringLiteral("Invoice %1").arg(number);
}
// A text string as UTF-16BE with its byte order mark, in hexadecimal: no character of the text
// needs escaping.
QByteArray pdfTextString(const QString& text) {
    // Example: "Ab" becomes <FEFF00410062>.
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

QByteArray pdfDateString(const QDateTime& when) {
    // The time is converted to UTC before formatting: 14:30 at +02:00 is written as 1230 followed
    // by the seconds, then Z.
    return "(D:" + when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)";
}

namespace {

Error notOurs(const char* what) {
    return Error(
        Text::tr("The PDF writer's output has an unexpected form (%1)").arg(QLatin1String(what)));
}

}  // namespace

QByteArray withDocumentInfo(const QByteArray& pdf, const PdfDocumentInfo& info) {
    // The last trailer, the cross-reference table it goes with and the end of the file.
    const qsizetype trailerAt = pdf.lastIndexOf("\ntrailer");
    if (trailerAt < 0) {
        throw notOurs("no trailer");
    }
    // After the trailer only whitespace may follow %%EOF. The dictionary's contents and the
    // startxref offset are captured.
    static const QRegularExpression tail(
        QStringLiteral(R"(^\ntrailer\s*<<(.*)>>\s*startxref\s+(\d+)\s+%%EOF\s*$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch end = tail.match(QString::fromLatin1(pdf.mid(trailerAt)));
    if (!end.hasMatch()) {
        throw notOurs("no end of file after the trailer");
    }
    const QString trailer = end.captured(1);
    bool ok = false;
    const qint64 lastXref = end.captured(2).toLongLong(&ok);
    // The offset must fall before the trailer and point at the keyword "xref", so a
    // cross-reference stream is refused.
    if (!ok || lastXref <= 0 || lastXref >= trailerAt || pdf.mid(lastXref, 4) != "xref") {
        throw notOurs("no cross-reference table");
    }
    if (trailer.contains(QLatin1String("/Encrypt"))) {
        throw notOurs("encrypted");
    }
    auto reference = [&](const char* key) {
        // The number of an indirect reference with generation 0, as in "/Info 12 0 R".
        static const QString pattern = QStringLiteral(R"(/%1\s+(\d+)\s+0\s+R)");
        const auto m = QRegularExpression(pattern.arg(QLatin1String(key))).match(trailer);
        if (!m.hasMatch()) {
            throw notOurs(key);
        }
        return m.captured(1).toLatin1();
    };
    const QByteArray infoObject = reference("Info");
    const QByteArray rootObject = reference("Root");
    const auto size = QRegularExpression(QStringLiteral(R"(/Size\s+(\d+))")).match(trailer);
    const auto id = QRegularExpression(QStringLiteral(R"(/ID\s*\[[^\]]*\])")).match(trailer);
    if (!size.hasMatch()) {
        throw notOurs("Size");
    }

    // The update starts on a fresh line.
    QByteArray out = pdf;
    if (!out.endsWith('\n')) {
        out += '\n';
    }
    const qsizetype objectAt = out.size();
    out += infoObject + " 0 obj\n<<\n";
    out += "/Title " + pdfTextString(info.title) + '\n';
    out += "/Subject " + pdfTextString(info.subject) + '\n';
    out += "/Creator " + pdfTextString(info.creator) + '\n';
    out += "/Producer " + pdfTextString(info.producer) + '\n';
    out += "/CreationDate " + pdfDateString(info.created) + '\n';
    out += ">>\nendobj\n";
    const qsizetype xrefAt = out.size();
    // Every entry is 20 bytes: offset, generation, in use, and a two-byte line end.
    out += "xref\n" + infoObject + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0') +
           " 00000 n \n";
    // /Size is copied unchanged because no new object number is added. /Prev chains to the older
    // section, and an /ID array is kept word for word.
    out += "trailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Info " + infoObject +
           " 0 R\n/Root " + rootObject + " 0 R\n/Prev " + QByteArray::number(lastXref) + '\n';
    if (id.hasMatch()) {
        out += id.captured().toLatin1() + '\n';
    }
    // startxref now points at the new section, the first that readers follow.
    out += ">>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

}  // namespace invoice
