#pragma once

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "backend.h"
#include "values.h"

namespace invoice {

class Connection;
class Query;

// The declared type of a field.
enum class FieldType { String, Decimal, Float, DateTime, Integer, Other };

// A field of a query: stored (bound by name to a result column when the query opens) or
// calculated (filled by the calculated-fields hook for every fetched row).
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;  // for String: the most code page 950 bytes it holds; 0 = no limit
    bool calculated = false;
};

// A field of a query's current row, reached by name. Reads follow the data-access rules:
// a null reads as the empty text or as 0; a decimal is read through four decimal places; a
// number that no finite double holds (NaN, an infinity, PostgreSQL's numeric 1e400) is no
// valid value, whether read as a number or as text; a text written into a text field is cut
// to the field's size.
class Field {
  public:
    Field(Query* query, int index) : query_(query), index_(index) {}

    const QString& fieldName() const;
    FieldType type() const;
    bool isNull() const;
    QString asString() const;
    double asFloat() const;
    // The value, or a null QVariant: QString, double, QDateTime or qlonglong by type.
    QVariant value() const;
    // A stored field on a floating-point column (REAL, DOUBLE PRECISION): the number as the
    // column holds it, before the four-decimal rounding of a decimal field. Otherwise, and for
    // a null, nothing.
    std::optional<double> floatColumnValue() const;
    // A calculated text field whose size cut the text last written into it: the characters of
    // that whole text. Otherwise 0.
    int charactersBeforeCut() const;
    // A text field's size in code page 950 bytes (0: no limit).
    int size() const;

    // Writing: only calculated fields, only while the calculated-fields hook fills a row (a
    // value written at any other time would be lost when the next row is filled). Otherwise
    // throws "<query>: Cannot modify a read-only field 'X'" for a stored field, and "<query>:
    // Cannot modify the calculated field 'X' outside the calculated-fields handler".
    void clear();
    void setAsString(const QString& text);
    void setAsFloat(double number);
    // Copies another field's value (null stays null), converted to this field's type;
    // throws "Invalid value for field 'X'" when the value does not suit it.
    void assign(const Field& source);

  private:
    Query* query_;
    int index_;
};

// A query on a connection: a fixed number of statement lines, replaced by index and sent
// joined, each line followed by CR LF. Opening fetches the whole result; the query then stands
// on its first row (or at the end of data) and moves forward with next(). Errors are thrown as
// Error with the texts the user is shown.
class Query {
  public:
    using CalcFieldsHook = std::function<void(Query&)>;
    // What runs the query's statement and reads its result, instead of the connection's
    // backend (Backend::run); the program's own reads (openLookahead) go to the backend all the
    // same.
    using Runner = std::function<void(Statement&, ResultRows&)>;

    Query(QString name, Connection& connection, int lineCount);

    const QString& name() const { return name_; }

    // Persistent fields. A query without them gets one field per result column.
    void setFieldDefs(std::vector<FieldDef> defs);
    void setCalcFieldsHook(CalcFieldsHook hook) { hook_ = std::move(hook); }
    void setRunner(Runner runner) { runner_ = std::move(runner); }

    // Replacing a line closes the query.
    void setLine(int index, const QString& text);
    const QStringList& lines() const { return lines_; }
    QString statementText() const;

    void open();
    // Sends the statement as open() does, but keeps none of its rows, as if it had found none.
    void openWithoutRows();
    // Opens the query with its statement sent as the program's own look-ahead read
    // (Backend::runLookahead): false, the query closed, when the backend did not run it.
    bool openLookahead();
    void close();
    bool isOpen() const { return open_; }

    bool eof() const;
    void next();
    // The index of the current row, from 0.
    int currentRow() const { return current_; }
    // Runs read(), which reads stored fields, as if the row of that index were current; the
    // current row and its calculated fields stay as they are.
    template <typename Read>
    auto readRow(int row, Read read) {
        struct Back {
            int& current;
            const int was;
            ~Back() { current = was; }
        } back{current_, current_};
        current_ = row;
        return read();
    }
    int recordCount() const;
    // Keeps the open query on its columns but without its rows, as if the statement had found
    // none.
    void dropRows();

    // Field of the current row; throws "<query>: Field 'X' not found".
    Field fieldByName(const QString& name);
    // Nothing when there is no field of that name.
    std::optional<Field> findField(const QString& name);

  private:
    friend class Field;

    struct FieldSlot {
        FieldDef def;
        int column = -1;                     // stored fields: the result column
        ColumnKind kind = ColumnKind::Text;  // stored fields: the column's kind
        int calcSlot = -1;                   // calculated fields: index into calcValues_
        QString folded;  // the name with its ASCII letters in lower case; empty for any other
    };

    void requireSendable() const;
    // Sends the statement (as the program's own look-ahead read, or as a query) and takes its
    // result; false when the look-ahead read was not run.
    bool fetch(bool lookahead);
    // Takes the result just read: binds the fields and stands on the first row.
    void takeResult();
    void bindFields(const std::vector<QString>& columnNames, const std::vector<ColumnKind>& kinds);
    void fillCalculatedFields();
    const QVariant& cell(const FieldSlot& slot) const;
    void requireOpen() const;
    // Throws unless the field may be written now.
    void requireWritable(const FieldSlot& slot) const;
    // Keeps what Field::charactersBeforeCut() tells of a calculated field's slot.
    void noteCut(int calcSlot, int characters) {
        if (calcCut_.size() < calcValues_.size()) {
            calcCut_.resize(calcValues_.size(), 0);
        }
        calcCut_[static_cast<size_t>(calcSlot)] = characters;
    }

    QString name_;
    Connection& connection_;
    QStringList lines_;
    std::vector<FieldDef> defs_;
    CalcFieldsHook hook_;
    Runner runner_;

    bool open_ = false;
    int columnCount_ = 0;
    int rowCount_ = 0;
    int current_ = 0;
    bool eof_ = true;
    bool filling_ = false;  // the hook is filling the current row
    bool keepRows_ = true;  // false while openWithoutRows() runs
    ResultRows result_;     // cells: rowCount_ x columnCount_
    std::vector<FieldSlot> fields_;
    std::vector<QVariant> calcValues_;
    std::vector<int> calcCut_;  // by calcValues_'s slot: see Field::charactersBeforeCut()

    // A look-up opens thousands of times, in turn with a few statements of different columns:
    // the result and column buffers are kept from one opening to the next, and so are the
    // fields of the last few column sets (a query without persistent fields only).
    std::vector<ColumnKind> kinds_;
    std::vector<std::vector<FieldSlot>> otherShapes_;
    QByteArray utf8_;  // the statement in UTF-8

    // The lines of an invoice share their date: the last one written is kept, with the locale
    // it was written in and what it was written from, the text that the database gave or
    // (where it gave a date and time) the date and the time of day, all that the text shows.
    struct DateText {
        QString stored;
        QDate date;
        QTime time;
        QLocale locale;
        QString text;
    };
    std::optional<DateText> lastDate_;      // from a text
    std::optional<DateText> lastDateTime_;  // from a date and time
};

}  // namespace invoice
