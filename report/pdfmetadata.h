#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace invoice {

// The document information of a PDF: what a PDF reader shows under its properties.
struct PdfDocumentInfo {
    QString title;
    QString subject;
    QString creator;  // the program that made the document
    QString producer;
    QDateTime created;
};

// The name of an invoice's document, its PDF's title and its print job's name: "Invoice
// 6070054", the number without blanks around it; "Invoice" for an empty number.
QString invoiceTitle(const QString& invoiceNumber);

// A text string of a PDF as UTF-16BE with its byte order mark, in hexadecimal: no character of
// the text needs escaping.
QByteArray pdfTextString(const QString& text);
// A date of a PDF, in UTC: (D:YYYYMMDDHHmmSSZ).
QByteArray pdfDateString(const QDateTime& when);

// Qt's PDF writer (6.4) writes the title, creator, producer and creation date, but has no way to
// give a subject. This appends an incremental update to a PDF as Qt writes it (one cross-reference
// table, no encryption): a new document information dictionary in place of the old one, its
// cross-reference section and a trailer that points back to the original. The bytes of the
// original are kept as they are; readers take the latest definition of the object. Throws Error
// when pdf is not a document of that shape.
QByteArray withDocumentInfo(const QByteArray& pdf, const PdfDocumentInfo& info);

}  // namespace invoice
