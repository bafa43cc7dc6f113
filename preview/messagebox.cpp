#include "messagebox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <algorithm>

#include "messages.h"

namespace invoice {
namespace {

// A short message would otherwise make a box too narrow for its caption.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& message) {
    QMessageBox box(icon, applicationTitle(QCoreApplication::applicationFilePath()),
                    shownMessage(message), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // a server's message may echo "<b>" typed by the user
    // The box's one button reads "OK" in every language, as the system's boxes do; Qt's own
    // translation would name it otherwise.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setText(QStringLiteral("OK"));
    }
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width =
            std::max(240, box.fontMetrics().horizontalAdvance(box.windowTitle()) * 3 / 2 + 160);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

}  // namespace

void showErrorBox(QWidget* parent, const QString& message) {
    showBox(parent, QMessageBox::Critical, withFullStop(message));
}

void showWarningBox(QWidget* parent, const QString& message) {
    showBox(parent, QMessageBox::Warning, withFullStop(message));
}

void showNoDataBox(QWidget* parent) {
    showBox(parent, QMessageBox::NoIcon, noDataMessage());
}

}  // namespace invoice
