// Test fixture: the device library loaded and initialised on a scratch installation root, with
// the dispensers a test registers unregistered again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mub/MubLibrary.h"

class MubLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.Loaded()) << lib.Path() << ": " << lib.Error();
    ASSERT_EQ(lib.Init(root.Path().c_str()), 0);
  }
  void TearDown() override {
    for (int id : registered) lib.UnregisterDispenser(id);
  }
  // Writes ROOT/dispensers/<name> and registers it; the id, or the library's error code.
  int Register(const std::string& name, const std::string& text) {
    root.Config(name, text);
    const int id = lib.RegisterDispenser(name.c_str());
    if (id > 0) registered.push_back(id);
    return id;
  }

  TMubLibrary lib;
  TMubRoot root;
  std::vector<int> registered;
};
