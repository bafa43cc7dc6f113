#pragma once

#include <QWidget>

#include "picture.h"

namespace invoice {

// The picture box of the main window: a bitmap or a metafile is stretched over the whole box,
// an icon is drawn at its own size in the top-left corner, no picture draws nothing.
class PictureBox : public QWidget {
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Picture picture_;
};

}  // namespace invoice
