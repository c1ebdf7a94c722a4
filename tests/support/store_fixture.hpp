#pragma once
// A fresh, fully prepared database in a temporary folder for store tests.
#include "store/engine.hpp"
#include "store/init_db.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace ombrix::test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Engine>("sqlite:///" + (dir_.path() / "store.db").string());
    init_db(*engine_);
  }

  Engine& engine() { return *engine_; }
  UnitOfWork work() { return engine_->open(); }

  TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace ombrix::test
