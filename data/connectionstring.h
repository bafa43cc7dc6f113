#pragma once

#include <QString>
#include <vector>

namespace invoice {

// An ADO-style connection string: Key=Value pairs separated by ';'. Keys are compared without
// case; a value may be enclosed in double or single quotes (a doubled quote inside stands for
// one), which lets it hold ';' or leading and trailing blanks.
class ConnectionString {
  public:
    // Throws Error for a malformed string. The message never repeats the string's contents,
    // since a password may be among them.
    static ConnectionString parse(const QString& text);

    // The value of a key, or the empty text when the key is absent. When a key stands more
    // than once, the last one counts.
    QString value(const QString& key) const;
    bool contains(const QString& key) const;

    QString provider() const { return value(QStringLiteral("Provider")); }
    QString dataSource() const { return value(QStringLiteral("Data Source")); }
    QString userId() const { return value(QStringLiteral("User ID")); }
    QString password() const { return value(QStringLiteral("Password")); }
    QString initialCatalog() const { return value(QStringLiteral("Initial Catalog")); }
    QString extendedProperties() const { return value(QStringLiteral("Extended Properties")); }

  private:
    std::vector<std::pair<QString, QString>> pairs_;
};

// The connection string of the window definition, used when no other is given.
QString defaultConnectionString();

}  // namespace invoice
