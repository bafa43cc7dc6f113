#pragma once

#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

namespace testing_support {

// What a message box showed.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QStringList buttonTexts;
    QSize size;
    bool waitCursor = false;  // the wait cursor stood while it was shown
};

// Answers the next modal window that opens while action runs: a message box is read and
// dismissed with its first button; any other modal widget is handed to handler at every poll
// (every 10 ms) until it closes: the handler closes it, or returns to be asked again when it is
// not ready yet. Returns what the message box showed.
BoxSeen whileRunning(const std::function<void()>& action,
                     const std::function<void(QWidget*)>& handler = nullptr);

}  // namespace testing_support
