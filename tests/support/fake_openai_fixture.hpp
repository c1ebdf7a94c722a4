#pragma once
// Points the OpenAI clients at a fresh fake provider (through OPENAI_BASE_URL,
// with no key in the environment) and restores the environment afterwards.
#include "fakes/fake_provider.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

namespace ombrix::test {

class FakeOpenAITest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("OPENAI_BASE_URL", fake.openai_base_url() + "/");
    env.unset("OPENAI_API_KEY");
  }

  fake::FakeProvider fake;
  ScopedEnv env;
};

}  // namespace ombrix::test
