#pragma once

#include <QPixmap>
#include <QSize>
#include <vector>

// An ordered set of equally sized pictures handed out by index, the way the
// window picks a card face or a lit button. The pictures are drawn by code
// (see CardArt.h and ButtonArt.h); a list never changes after it is built.
class PictureList {
 public:
  PictureList() = default;

  // Takes the pictures in index order. `size` is their size in
  // device-independent pixels; on a HiDPI screen each pixmap carries its
  // device pixel ratio and holds more pixels than that.
  PictureList(QSize size, std::vector<QPixmap> pictures);

  // Picture `index`, 0 to Count() - 1; a null pixmap outside that range.
  const QPixmap& Picture(int index) const;

  int Count() const { return static_cast<int>(pictures_.size()); }

  // Size of every picture in device-independent pixels.
  QSize Size() const { return size_; }

 private:
  QSize size_;                    // common logical size of the pictures
  std::vector<QPixmap> pictures_; // index order
};
