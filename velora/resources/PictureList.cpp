/*
 * Caches the drawer's results in slots that start out null, which marks them as not drawn; a
 * negative count gives an empty list.
 */
#include "velora/resources/PictureList.h"

#include <utility>

PictureList::PictureList(QSize size, int count, Drawer draw)
    : size_(size), draw_(std::move(draw)), pictures_(static_cast<std::size_t>(count > 0 ? count : 0)) {}

const QPixmap& PictureList::Picture(int index) const {
  static const QPixmap none;
  if (index < 0 || index >= Count()) return none;
  QPixmap& picture = pictures_[static_cast<std::size_t>(index)];
  if (picture.isNull()) picture = draw_(index);
  return picture;
}
