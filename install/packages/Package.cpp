#include "install/packages/Package.h"

namespace install {

PackageItem::PackageItem(std::string_view name, std::string text,
                         std::uint32_t value)
    : text_(std::move(text)), value_(value) {
  SetName(name);
}

void PackageItem::SetName(std::string_view name) {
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
  if (installed) {
    SetFlag(PackageFlag::Installed, true);
    SetFlag(PackageFlag::Alternate, false);
  } else if (alternate) {
    SetFlag(PackageFlag::Installed, false);
    SetFlag(PackageFlag::Alternate, true);
  }
}

void Package::TakeContentFrom(Package& other) {
  if (&other == this) return;
  name_ = std::move(other.name_);
  text_ = std::move(other.text_);
  items_ = std::move(other.items_);
  other.name_.clear();
  other.text_.clear();
  other.items_.clear();
  size_ = other.size_;
  number1_ = other.number1_;
  number2_ = other.number2_;
  flags_ = other.flags_;
}

}  // namespace install
