#pragma once

#include <QString>
#include <QStringList>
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

// The text with every password token taken out, key, value and one separator, and nothing
// else: "PWD=..." and "Password=..." as ODBC and ADO write them, "password='...'" as libpq
// does (keys without case). A value enclosed in braces or quotes runs to its closing one
// (ODBC's "}}" and ADO's doubled quotes inside, libpq's backslash); any other to the end of
// the longest of the known values it starts with (what was handed to the driver, see
// passwordValues) where one ends there, else to the next ';' or line end. For the messages
// of a driver that was handed a password and may echo its connection string.
QString withoutPasswords(const QString& text, const QStringList& known = {});

// The values of the password tokens in a connection string, as written there.
QStringList passwordValues(const QString& text);

}  // namespace invoice
