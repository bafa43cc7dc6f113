#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

namespace invoice {

class MemoryTable;

enum class MemFieldType { String, Float, Integer };

struct MemFieldDef {
    QString name;
    MemFieldType type = MemFieldType::String;
    int size = 0;  // String: the most code page 950 bytes it holds
};

// A field of the table's current row.
class MemField {
  public:
    MemField(MemoryTable* table, int index) : table_(table), index_(index) {}

    const QString& fieldName() const;
    MemFieldType type() const;
    int size() const;  // String: the most code page 950 bytes it holds
    bool isNull() const;
    QString asString() const;
    double asFloat() const;
    qint32 asInteger() const;
    QVariant value() const;  // null, QString, double or qint32

    // Writes need the current row in editing state (after append or edit).
    void clear();
    // A text is cut to the field's size, whole characters only.
    void setAsString(const QString& text);
    // Into the integer field the number is rounded to the nearest whole number, halves to the
    // even one; a result outside the 32-bit range is an error, never a wrapped number.
    void setAsFloat(double number);

  private:
    MemoryTable* table_;
    int index_;
};

// The in-memory table of invoice lines: rows in append order, a current row, fields by name.
// A copy is an independent snapshot.
class MemoryTable {
  public:
    MemoryTable(QString name, std::vector<MemFieldDef> fields);

    const QString& name() const { return name_; }
    const std::vector<MemFieldDef>& fieldDefs() const { return defs_; }

    // Opens the table empty; rows of an earlier use are discarded.
    void open();
    void close();
    bool isOpen() const { return open_; }

    // A new empty row at the end, current, in editing state.
    void append();
    // The current row enters editing state.
    void edit();
    // Stores the row in editing state; it stays current.
    void post();
    bool editing() const { return editing_; }

    int recordCount() const { return static_cast<int>(rows_.size()); }
    // True when the table holds no rows, or after a move past the last row.
    bool eof() const;
    void first();
    void next();
    int currentIndex() const { return current_; }

    MemField fieldByName(const QString& name);
    int fieldIndex(const QString& name) const;  // -1 when absent
    MemField field(int index) { return MemField(this, index); }
    // The stored value of any row, without moving the current row.
    const QVariant& valueAt(int row, int field) const;

  private:
    friend class MemField;
    QVariant& cell(int field);
    const QVariant& cell(int field) const;
    void requireEditing() const;

    QString name_;
    std::vector<MemFieldDef> defs_;
    std::vector<std::vector<QVariant>> rows_;
    bool open_ = false;
    bool editing_ = false;
    int current_ = -1;
    bool eof_ = true;
};

// MemoryTable1 with its seventeen fields.
MemoryTable makeInvoiceLineTable();

}  // namespace invoice
