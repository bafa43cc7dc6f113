#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace invoice {

// The icons of the preview's commands: a desktop's icon theme goes first; where the style has
// none for a command, the icon is drawn here, at every size a tool bar asks for.

// The theme's icon of that name, or else the style's standard one.
QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback);

QIcon fitPageIcon();
QIcon fitWidthIcon();
QIcon actualSizeIcon();
QIcon printIcon();
QIcon printerSetupIcon();
QIcon pdfIcon();
QIcon zoomInIcon();
QIcon zoomOutIcon();
QIcon findIcon();
QIcon thumbnailsIcon();

}  // namespace invoice
