// Setting up a local model makes it the default for new bots and the guide's.
#include "store/app_settings_store.hpp"
#include "store/builtin_bots.hpp"
#include "web/routes/local_setup.hpp"
#include "web/server/http_types.hpp"

#include "support/recording_local_runtime.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::web;

namespace {

TEST(LocalSetupDefaultModel, IdThenNameThenFileNameOfTheUrl) {
  const std::vector<std::pair<LocalSetupRequest, std::string>> cases = {
      {{"qwen", "https://h/x.gguf", "Mine"}, "qwen"},
      {{"", "https://h/x.gguf", "Mine"}, "Mine"},
      {{"", "https://h/models/llama-3.gguf?download=true", ""}, "llama-3.gguf"},
      {{"", "https://h/models/", ""}, ""},
      {{"", "", ""}, ""},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(local_setup_default_model(request), expected) << request.custom_url;
}

class LocalSetupTest : public test::StoreTest {
 protected:
  test::RecordingLocalRuntime runtime;
};

TEST_F(LocalSetupTest, CustomUrlBecomesTheDefaultModelAndTheGuideSwitchesToLocal) {
  auto work = this->work();
  const Json status = run_local_setup(work, runtime, {" ", " https://h/m/phi-4.gguf?x=1 ", ""});
  EXPECT_EQ(status["state"], "starting");
  ASSERT_EQ(runtime.starts.size(), 1u);
  EXPECT_EQ(runtime.starts[0], (test::RecordingLocalRuntime::Start{"", "https://h/m/phi-4.gguf?x=1", ""}));
  EXPECT_EQ(get_app_setting(work, "default_llm_provider"), "local");
  EXPECT_EQ(get_app_setting(work, "default_llm_model"), "phi-4.gguf");
  const Bot guide = get_or_create_system_bot(work);
  EXPECT_EQ(guide.llm_provider, "local");
  EXPECT_EQ(guide.openai_model, "phi-4.gguf");
}

TEST_F(LocalSetupTest, AFailedStartAnswers400AndChangesNothing) {
  runtime.start_failure = "Model id or custom URL required.";
  auto work = this->work();
  const std::string model_before = get_or_create_system_bot(work).openai_model;
  try {
    run_local_setup(work, runtime, {"", "", ""});
    FAIL() << "expected an error";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(error.detail, "Model id or custom URL required.");
  }
  EXPECT_FALSE(get_app_setting(work, "default_llm_model").has_value());
  EXPECT_EQ(get_or_create_system_bot(work).openai_model, model_before);
}

}  // namespace
