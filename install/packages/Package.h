#pragma once

// The in-memory record of one installable package ("Lobby", "Cashier", ...)
// and of its items, as read from and written to package files.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// The two item names that refer to one shared text instead of a copy.
inline const std::string kForwardMarker = ">>";
inline const std::string kBackMarker = "<<";

// The flags of a package. The values are the bits the flags have in a
// package file.
enum class PackageFlag : std::uint32_t {
  Installed = 0x01,  // set by the installer on every package it installed
  Flag02 = 0x02,     // carried
  Flag04 = 0x04,     // carried
  Alternate = 0x08,  // never set together with Installed
  Flag10 = 0x10,     // carried
};

class PackageItem {
 public:
  PackageItem() = default;
  PackageItem(std::string_view name, std::string text, std::uint32_t value);

  // Sets the name; ">>" and "<<" refer to the shared marker texts.
  void SetName(std::string_view name);
  const std::string& name() const { return shared_name_ ? *shared_name_ : own_name_; }
  // True when the name is one of the shared marker texts.
  bool HasSharedName() const { return shared_name_ != nullptr; }

  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& text() const { return text_; }

  void SetValue(std::uint32_t value) { value_ = value; }
  std::uint32_t value() const { return value_; }

 private:
  std::string own_name_;                  // the name unless it is a marker
  const std::string* shared_name_ = nullptr;  // a marker text, never owned
  std::string text_;                      // second text
  std::uint32_t value_ = 0;               // carried value
};

class Package {
 public:
  Package() = default;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  // A moved package takes the place of other in other's list: the
  // neighbours point at it, and other is left unlinked and empty. Move
  // assignment first takes the package out of its own list, linking its
  // neighbours to each other. So a container that moves its packages as it
  // grows keeps the links right.
  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;

  // Links of a list the owner builds; neither is owned.
  Package* prev() const { return prev_; }
  Package* next() const { return next_; }
  void SetPrev(Package* prev) { prev_ = prev; }
  void SetNext(Package* next) { next_ = next; }

  // An empty name or text means none.
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& name() const { return name_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& text() const { return text_; }

  // Total size in bytes of the package's files.
  void SetSize(std::uint32_t size) { size_ = size; }
  std::uint32_t Size() const { return size_; }

  void SetNumber1(std::uint32_t number) { number1_ = number; }
  std::uint32_t number1() const { return number1_; }
  void SetNumber2(std::uint32_t number) { number2_ = number; }
  std::uint32_t number2() const { return number2_; }

  bool HasFlag(PackageFlag flag) const;
  // Sets or clears one flag as it is; SetInstalled keeps Installed and
  // Alternate apart.
  void SetFlag(PackageFlag flag, bool on);
  bool installed() const { return HasFlag(PackageFlag::Installed); }
  bool alternate() const { return HasFlag(PackageFlag::Alternate); }
  // The flags as their file bits.
  std::uint32_t flags() const { return flags_; }

  // With installed true: marks the package installed and not alternate.
  // With installed false and alternate true: marks it alternate and not
  // installed. With both false nothing changes.
  void SetInstalled(bool installed, bool alternate);

  // The items in file order; an entry may be null.
  using Items = std::vector<std::unique_ptr<PackageItem>>;
  const Items& items() const { return items_; }
  // Replaces the items; the old ones are freed.
  void SetItems(Items items) { items_ = std::move(items); }
  std::uint32_t ItemCount() const { return static_cast<std::uint32_t>(items_.size()); }

  // Moves name, text and items out of other (which is left without them)
  // and copies its size, numbers and flags. The links stay as they are.
  void TakeContentFrom(Package& other);

 private:
  // Takes this package out of its list, linking its neighbours together.
  void Unlink();
  // Puts this package where other is in other's list; other is unlinked.
  void TakePlaceOf(Package& other);

  Package* prev_ = nullptr;  // previous package in the owner's list
  Package* next_ = nullptr;  // next package in the owner's list
  std::string name_;         // package name, e.g. "Lobby"
  std::string text_;         // a second text carried with the package
  std::uint32_t size_ = 0;   // total size of the package's files
  std::uint32_t number1_ = 0;  // carried value
  std::uint32_t number2_ = 0;  // carried value
  std::uint32_t flags_ = 0;    // PackageFlag bits
  Items items_;                // owned items; entries may be null
};

}  // namespace install
