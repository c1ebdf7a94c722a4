#pragma once
// Model prices in US dollars per million tokens: OpenAI's from configuration,
// OpenRouter's from its model listing, cached for an hour.
#include "common/json.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::llm {

struct ModelPrice {
  double input_per_1m = 0.0;
  double output_per_1m = 0.0;
};

using PriceTable = std::map<std::string, ModelPrice>;

// `{"<model>": {"input_per_1m": n, "output_per_1m": n}, ...}`; entries without
// both numbers are skipped, anything unreadable gives an empty table.
PriceTable parse_openai_pricing(std::string_view json_text);
// OPENAI_PRICING_JSON, read on first use and kept for the life of the process.
const PriceTable& get_openai_pricing();

// {"<model>": {"input_per_1m", "output_per_1m"}, ...}
Json price_table_json(const PriceTable& prices);

// The OpenRouter model list and prices. A refresh is attempted at most once an
// hour, also after a failed one (which leaves the lists empty until the next).
// One refresh runs at a time; readers wait for it rather than fetch again.
class OpenRouterModelCache {
 public:
  using KeySource = std::function<std::string()>;

  void refresh_if_due(const KeySource& openrouter_key);
  std::vector<std::string> models(const KeySource& openrouter_key);
  PriceTable pricing(const KeySource& openrouter_key);

 private:
  void refresh_locked(const KeySource& openrouter_key);

  std::mutex mutex_;
  double ts_ = 0.0;
  std::vector<std::string> models_;
  PriceTable pricing_;
};

// `local` has no price; `openrouter` the cached price of exactly that model;
// anything else the OpenAI table's entry.
std::optional<ModelPrice> get_model_price(std::string_view provider, std::string_view model,
                                          OpenRouterModelCache& openrouter,
                                          const OpenRouterModelCache::KeySource& openrouter_key);

}  // namespace ombrix::llm
