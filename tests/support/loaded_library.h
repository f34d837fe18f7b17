// The library as a host program meets it: loaded at run time from beside the
// test program and reached through its exported names only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/api.h"
#include "platform/platform.h"

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[1024];
    ASSERT_TRUE(platform::ModuleFolder(folder, sizeof folder));
    std::string path = std::string(folder) + (VEXOR_TARGET_WINDOWS ? "Vexor.dll" : "libvexor.so");
    library_ = platform::LoadRuntimeLibrary(path.c_str());
    ASSERT_NE(library_, nullptr) << path;
  }
  void TearDown() override { platform::FreeRuntimeLibrary(library_); }

  template <typename F>
  F Find(const char* name) {
    void* symbol = platform::FindSymbol(library_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }

  void* library_ = nullptr;
};
