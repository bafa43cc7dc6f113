/*
 * Shows a Picture in a widget: setPicture stores it and asks for a repaint. paintEvent draws an
 * icon at its natural size and any other picture stretched over the widget.
 */
#include "picturebox.h"

#include <QPainter>

namespace invoice {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const Picture& picture) {
    picture_ = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (picture_.kind() == PictureKind::Icon) {
        picture_.draw(painter, QRectF(QPointF(0, 0), QSizeF(picture_.naturalSize())));
    } else {
        picture_.drawCached(painter, QRectF(rect()));  // a metafile is played once a size
    }
}

}  // namespace invoice
