/*
 * Implements items whose names may point at shared marker strings, and packages that keep their
 * list links right when moved. Both move operations pair TakeContentFrom, which carries the data,
 * with TakePlaceOf, which redirects the neighbours; assignment runs Unlink before them, because
 * TakePlaceOf overwrites the old links.
 */
#include "install/packages/Package.h"

namespace install {

PackageItem::PackageItem(std::string_view name, std::string text,
                         std::uint32_t value)
    : text_(std::move(text)), value_(value) {
  SetName(name);
}

void PackageItem::SetName(std::string_view name) {
  // The comparison is by content, so a marker read from a file ends up pointing at the shared
  // string too.
  if (name == kForwardMarker) {
    shared_name_ = &kForwardMarker;
    own_name_.clear();
  } else if (name == kBackMarker) {
    shared_name_ = &kBackMarker;
    own_name_.clear();
  } else {
    shared_name_ = nullptr;
    own_name_.assign(name);
  }
}

bool Package::HasFlag(PackageFlag flag) const {
  return (flags_ & static_cast<std::uint32_t>(flag)) != 0;
}

void Package::SetFlag(PackageFlag flag, bool on) {
  if (on) {
    flags_ |= static_cast<std::uint32_t>(flag);
  } else {
    flags_ &= ~static_cast<std::uint32_t>(flag);
  }
}

void Package::SetInstalled(bool installed, bool alternate) {
  // Installed is tested first, so it wins when both arguments are true.
  if (installed) {
    SetFlag(PackageFlag::Installed, true);
    SetFlag(PackageFlag::Alternate, false);
  } else if (alternate) {
    SetFlag(PackageFlag::Installed, false);
    SetFlag(PackageFlag::Alternate, true);
  }
}

Package::Package(Package&& other) noexcept {
  TakeContentFrom(other);
  TakePlaceOf(other);
}

Package& Package::operator=(Package&& other) noexcept {
  if (&other == this) return *this;
  Unlink();
  TakeContentFrom(other);
  TakePlaceOf(other);
  return *this;
}

void Package::Unlink() {
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

void Package::TakePlaceOf(Package& other) {
  prev_ = other.prev_;
  next_ = other.next_;
  if (prev_) prev_->next_ = this;
  if (next_) next_->prev_ = this;
  other.prev_ = other.next_ = nullptr;
}

void Package::TakeContentFrom(Package& other) {
  // Without this check the clears below would empty the package itself.
  if (&other == this) return;
  name_ = std::move(other.name_);
  text_ = std::move(other.text_);
  items_ = std::move(other.items_);
  // A moved-from string has an unspecified value; clearing makes it surely empty.
  other.name_.clear();
  other.text_.clear();
  other.items_.clear();
  size_ = other.size_;
  number1_ = other.number1_;
  number2_ = other.number2_;
  flags_ = other.flags_;
}

}  // namespace install
