#pragma once

// What the fuzz targets share: a GUI application (fonts and painting need one), and drawing a
// picture the way the report does.

#include <QByteArray>
#include <QString>

namespace invoice {
class Picture;
}

namespace invoice::fuzz {

// Starts the offscreen GUI application, once.
void startApplication();

// Draws the picture into a small image, at its natural size's aspect and stretched.
void draw(const Picture& picture);

// Writes bytes to a file of this process with the extension given and returns its name.
QString writeInput(const QByteArray& bytes, const char* extension);

}  // namespace invoice::fuzz
