#pragma once

#include <QPixmap>
#include <QSize>
#include <functional>
#include <vector>

// An ordered set of equally sized pictures handed out by index, the way the
// window picks a card face or a lit button. The pictures are drawn by code
// (see CardArt.h and ButtonArt.h), each one the first time it is asked for,
// so a start-up draws only what the first frame shows. A picture never
// changes once drawn. Used on one thread only.
class PictureList {
 public:
  // Draws picture `index`, 0 to count - 1.
  using Drawer = std::function<QPixmap(int index)>;

  PictureList() = default;

  // `count` pictures drawn by `draw` on demand. `size` is their size in
  // device-independent pixels; on a HiDPI screen each pixmap carries its
  // device pixel ratio and holds more pixels than that.
  PictureList(QSize size, int count, Drawer draw);

  // Picture `index`, 0 to Count() - 1; a null pixmap outside that range.
  const QPixmap& Picture(int index) const;

  int Count() const { return static_cast<int>(pictures_.size()); }

  // Size of every picture in device-independent pixels.
  QSize Size() const { return size_; }

 private:
  QSize size_;                             // common logical size of the pictures
  Drawer draw_;                            // makes a picture not drawn yet
  mutable std::vector<QPixmap> pictures_;  // index order; null until drawn
};
