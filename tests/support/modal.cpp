/*
 * Runs an action and handles modal dialogs from a 10 ms timer while the action runs. A QMessageBox
 * is recorded and closed through its first button, and any other modal widget goes to the handler.
 * The timer fires only inside an event loop, which a dialog's exec supplies.
 */
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QTimer>

namespace testing_support {

BoxSeen whileRunning(const std::function<void()>& action,
                     const std::function<void(QWidget*)>& handler) {
    BoxSeen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.shown = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = static_cast<int>(box->buttons().size());
            for (const QAbstractButton* button : box->buttons()) {
                seen.buttonTexts << button->text();
            }
            seen.size = box->size();
            seen.waitCursor = QApplication::overrideCursor() != nullptr &&
                              QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // Closing the box lets action() return. buttonTexts gathers the texts of every box
            // seen, while the other fields keep only the last box's.
            box->buttons().constFirst()->click();
        } else if (handler) {
            handler(modal);
        }
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

}  // namespace testing_support
