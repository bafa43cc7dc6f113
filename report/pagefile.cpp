#include "pagefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <cstring>

#include "error.h"
#include "outputfile.h"

namespace invoice {
namespace {

// The texts of the page files.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::PageFile)
};

// The format: "INVOICE-PAGES" (13 bytes), the format version (quint32), then the invoice the
// pages show: from version 2 on its number (a QString), then the field definitions of the line
// table (count, then name, type and size of each), the rows (count, then every field of every row:
// a quint8 0 for no value, or 1 and the value as a QString, a double or a qint32 by the field's
// type), the captions (count, then name and text of each, by name) and the picture. Qt 6.0 stream
// encoding throughout.

constexpr char kMagic[] = "INVOICE-PAGES";
constexpr int kMagicSize = sizeof(kMagic) - 1;
constexpr quint32 kFormatVersion = 2;
constexpr quint32 kOldestVersion = 1;  // files of version 1 carry no invoice number
constexpr qint32 kMaxRows = 1'000'000;
constexpr qint32 kMaxCaptions = 10'000;
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

void writeContent(QDataStream& out, const ReportContent& content) {
    out.writeRawData(kMagic, kMagicSize);
    out << kFormatVersion << content.invoiceNumber;
    const MemoryTable& table = content.table;
    const std::vector<MemFieldDef>& fields = table.fieldDefs();
    out << static_cast<qint32>(fields.size());
    for (const MemFieldDef& field : fields) {
        out << field.name << static_cast<qint32>(field.type) << static_cast<qint32>(field.size);
    }
    out << static_cast<qint32>(table.recordCount());
    for (int row = 0; row < table.recordCount(); ++row) {
        for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
            const QVariant& value = table.valueAt(row, f);
            if (value.isNull()) {
                out << quint8(0);
                continue;
            }
            out << quint8(1);
            switch (fields[static_cast<size_t>(f)].type) {
                case MemFieldType::String:
                    out << value.toString();
                    break;
                case MemFieldType::Float:
                    out << value.toDouble();
                    break;
                case MemFieldType::Integer:
                    out << static_cast<qint32>(value.toInt());
                    break;
            }
        }
    }
    QStringList names = content.captions.keys();
    names.sort();
    out << static_cast<qint32>(names.size());
    for (const QString& name : names) {
        out << name << content.captions.value(name);
    }
    content.QRImage1.save(out);
}

// Reads one page file; the first fault throws Error.
class PageFileReader {
  public:
    PageFileReader(QDataStream& in, const QString& fileName) : in_(in), fileName_(fileName) {}

    ReportContent read() {
        const quint32 version = readHeader();
        ReportContent content;
        if (version >= 2) {
            in_ >> content.invoiceNumber;
            check();
        }
        readFieldDefinitions(content.table);
        readRows(content.table);
        readCaptions(content.captions);
        try {
            content.QRImage1 = Picture::load(in_);
        } catch (const Error&) {
            throw Error(Text::tr("The picture in the page file %1 is damaged").arg(fileName_));
        }
        if (!in_.atEnd()) {
            throw damaged();
        }
        return content;
    }

  private:
    Error damaged() const { return Error(Text::tr("The page file %1 is damaged").arg(fileName_)); }

    // Throws when the last read went past the end or found bad data.
    void check() const {
        if (in_.status() != QDataStream::Ok) {
            throw damaged();
        }
    }

    // Returns the file's format version.
    quint32 readHeader() {
        char magic[kMagicSize] = {};
        if (in_.readRawData(magic, kMagicSize) != kMagicSize ||
            std::memcmp(magic, kMagic, kMagicSize) != 0) {
            throw Error(Text::tr("%1 is not a page file of the print preview").arg(fileName_));
        }
        quint32 version = 0;
        in_ >> version;
        check();
        if (version < kOldestVersion || version > kFormatVersion) {
            throw Error(Text::tr("The page file %1 has format version %2; this program "
                                 "reads versions %3 to %4 only")
                            .arg(fileName_)
                            .arg(version)
                            .arg(kOldestVersion)
                            .arg(kFormatVersion));
        }
        return version;
    }

    // The file's fields must be the line table's, in its order.
    void readFieldDefinitions(const MemoryTable& table) {
        const std::vector<MemFieldDef>& fields = table.fieldDefs();
        qint32 fieldCount = 0;
        in_ >> fieldCount;
        check();
        if (fieldCount != static_cast<qint32>(fields.size())) {
            throw damaged();
        }
        for (const MemFieldDef& field : fields) {
            QString name;
            qint32 type = 0;
            qint32 size = 0;
            in_ >> name >> type >> size;
            check();
            if (name != field.name || type != static_cast<qint32>(field.type) ||
                size != field.size) {
                throw damaged();
            }
        }
    }

    void readRows(MemoryTable& table) {
        const int fieldCount = static_cast<int>(table.fieldDefs().size());
        qint32 rows = 0;
        in_ >> rows;
        check();
        // Every field of a row takes at least its one-byte marker.
        if (rows < 0 || rows > kMaxRows ||
            qint64{rows} * fieldCount > in_.device()->bytesAvailable()) {
            throw damaged();
        }
        table.open();
        for (int row = 0; row < rows; ++row) {
            table.append();
            for (int f = 0; f < fieldCount; ++f) {
                readValue(table, row, f);
            }
            table.post();
        }
    }

    // One field of the row being appended: its marker, then its value if it has one.
    void readValue(MemoryTable& table, int row, int f) {
        quint8 present = 0;
        in_ >> present;
        check();
        if (present == 0) {
            return;
        }
        if (present != 1) {
            throw damaged();
        }
        MemField field = table.field(f);
        switch (table.fieldDefs()[static_cast<size_t>(f)].type) {
            case MemFieldType::String: {
                QString text;
                in_ >> text;
                check();
                field.setAsString(text);
                // A text longer than its field was never written by this program.
                if (table.valueAt(row, f).toString() != text) {
                    throw damaged();
                }
                break;
            }
            case MemFieldType::Float: {
                double number = 0;
                in_ >> number;
                check();
                field.setAsFloat(number);
                break;
            }
            case MemFieldType::Integer: {
                qint32 number = 0;
                in_ >> number;
                check();
                field.setAsFloat(number);
                break;
            }
        }
    }

    void readCaptions(QHash<QString, QString>& captions) {
        qint32 count = 0;
        in_ >> count;
        check();
        if (count < 0 || count > kMaxCaptions) {
            throw damaged();
        }
        for (int i = 0; i < count; ++i) {
            QString name;
            QString text;
            in_ >> name >> text;
            check();
            captions.insert(name, text);
        }
    }

    QDataStream& in_;
    const QString& fileName_;
};

}  // namespace

void savePageFile(const QString& fileName, const ReportContent& content) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setVersion(kStreamVersion);
        writeContent(out, content);
        if (out.status() != QDataStream::Ok) {
            throw Error(
                Text::tr("Cannot write file %1. The pages could not be stored").arg(fileName));
        }
    }
    writeOutputFile(fileName, bytes);
}

ReportContent loadPageFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(Text::tr("Cannot open file %1. %2").arg(fileName, file.errorString()));
    }
    QDataStream in(&file);
    in.setVersion(kStreamVersion);
    return PageFileReader(in, fileName).read();
}

}  // namespace invoice
