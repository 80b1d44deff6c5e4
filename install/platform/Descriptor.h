#pragma once

// An open file or folder descriptor that closes itself: the one owner of a
// descriptor while it is being walked or handed on.

#include <unistd.h>

namespace install {

class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }

  // Closes the descriptor held, if any, and holds `descriptor` instead.
  void Reset(int descriptor) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }
  // Hands the descriptor over to the caller, holding none.
  int Release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }
  int get() const { return descriptor_; }

 private:
  int descriptor_;  // owned, or -1
};

}  // namespace install
