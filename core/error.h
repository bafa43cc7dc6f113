#pragma once

#include <QString>
#include <exception>

namespace invoice {

// The one error type of the program. Every failure of a command carries the message that the
// user is shown, already in its final wording (the full stop is added when it is displayed).
class Error : public std::exception {
  public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// A part of the program that is not installed or cannot be loaded (a module): the installation
// is what needs mending, not the connection string or anything else the user gave.
class ModuleMissing : public Error {
  public:
    using Error::Error;
};

}  // namespace invoice
