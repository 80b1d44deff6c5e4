#include "velora/resources/PictureList.h"

#include <utility>

PictureList::PictureList(QSize size, std::vector<QPixmap> pictures)
    : size_(size), pictures_(std::move(pictures)) {}

const QPixmap& PictureList::Picture(int index) const {
  static const QPixmap none;
  if (index < 0 || index >= Count()) return none;
  return pictures_[static_cast<std::size_t>(index)];
}
