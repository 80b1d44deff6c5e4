#pragma once

// A fresh folder per test for the file tests of this folder, removed at the
// end of the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/platform/TestFolder.h"

namespace install {

class TestDirectory : public testing::Test {
 protected:
  std::filesystem::path Put(const std::string& name, const std::string& bytes) {
    return folder_.Write(name, bytes);
  }
  std::string Get(const std::string& name) const { return TestFolder::Read(dir_ / name); }

  TestFolder folder_;
  const std::filesystem::path dir_ = folder_.path();
};

}  // namespace install
