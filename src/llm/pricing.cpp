/*
 * Keeps two price sources keyed by model id: a table parsed once from OPENAI_PRICING_JSON, and an
 * hourly cache of OpenRouter's model listing that yields both a sorted id list and per-million
 * prices. Each public cache method takes the mutex and then calls refresh_locked, so a due refresh
 * runs inside whichever call arrives first and the others wait for it. get_model_price picks the
 * source by provider name.
 */
#include "llm/pricing.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "llm/model_listing.hpp"
#include "llm/openrouter_llm.hpp"
#include "llm/provider_names.hpp"

#include <set>

namespace ombrix::llm {

namespace {

constexpr double kRefreshSeconds = 3600.0;

// A JSON number, or text that reads as one.
std::optional<double> as_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string text = utf8_trim(value.get<std::string>());
  if (text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    double number = std::stod(text, &used);
    // The whole text must be consumed: "1.5" gives 1.5, but "1.5x" stops after three characters
    // and gives nothing; text that stod cannot read at all throws and also gives nothing.
    if (used == text.size()) return number;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<ModelPrice> price_from(const Json& entry, const char* input_field, const char* output_field,
                                     double scale) {
  if (!entry.is_object()) return std::nullopt;
  auto input = entry.find(input_field);
  auto output = entry.find(output_field);
  if (input == entry.end() || output == entry.end()) return std::nullopt;
  auto input_price = as_number(*input);
  auto output_price = as_number(*output);
  if (!input_price || !output_price) return std::nullopt;
  // Both fields must read as numbers or the entry has no price. `scale` converts units: an
  // OpenRouter listing value of "0.000002" times 1,000,000 gives 2.0 per million.
  return ModelPrice{*input_price * scale, *output_price * scale};
}

std::optional<ModelPrice> price_of(const PriceTable& prices, std::string_view model) {
  // Lookup uses the exact, case-sensitive id.
  auto found = prices.find(std::string(model));
  if (found == prices.end()) return std::nullopt;
  return found->second;
}

}  // namespace

PriceTable parse_openai_pricing(std::string_view json_text) {
  PriceTable table;
  auto parsed = parse_json(utf8_trim(json_text));
  if (!parsed || !parsed->is_object()) return table;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (auto price = price_from(it.value(), "input_per_1m", "output_per_1m", 1.0)) table[it.key()] = *price;
  }
  return table;
}

const PriceTable& get_openai_pricing() {
  // A function-local static is initialised once, thread-safely, on first call, so later changes to
  // the variable are not seen.
  static const PriceTable table = parse_openai_pricing(env_text("OPENAI_PRICING_JSON"));
  return table;
}

Json price_table_json(const PriceTable& prices) {
  Json json = Json::object();
  for (const auto& [model, price] : prices) {
    json[model] = Json{{"input_per_1m", price.input_per_1m}, {"output_per_1m", price.output_per_1m}};
  }
  return json;
}

void OpenRouterModelCache::refresh_if_due(const KeySource& openrouter_key) {
  std::lock_guard lock(mutex_);
  refresh_locked(openrouter_key);
}

std::vector<std::string> OpenRouterModelCache::models(const KeySource& openrouter_key) {
  std::lock_guard lock(mutex_);
  refresh_locked(openrouter_key);
  return models_;
}

PriceTable OpenRouterModelCache::pricing(const KeySource& openrouter_key) {
  std::lock_guard lock(mutex_);
  refresh_locked(openrouter_key);
  return pricing_;
}

void OpenRouterModelCache::refresh_locked(const KeySource& openrouter_key) {
  const double now = unix_seconds_now();
  // ts_ starts at 0, so the first call always refreshes; after that, a refresh happens only once
  // more than 3600 seconds have passed.
  if (now - ts_ <= kRefreshSeconds) return;
  // The timestamp moves before the fetch, so a failing fetch is not retried on every call but
  // waits out the hour.
  ts_ = now;
  models_.clear();
  pricing_.clear();
  try {
    const Json listing = fetch_model_listing(openrouter_base_url() + "/models",
                                             openrouter_key ? openrouter_key() : std::string(),
                                             openrouter_attribution_headers());
    // The set drops duplicate ids and sorts them; a duplicate's price overwrites the earlier one
    // in pricing_.
    std::set<std::string> ids;
    for (const Json& entry : listing) {
      if (!entry.is_object()) continue;
      auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) continue;
      std::string model = utf8_trim(id->get<std::string>());
      if (model.empty()) continue;
      if (auto found = entry.find("pricing"); found != entry.end()) {
        if (auto price = price_from(*found, "prompt", "completion", 1'000'000.0)) pricing_[model] = *price;
      }
      ids.insert(std::move(model));
    }
    models_.assign(ids.begin(), ids.end());
  } catch (const std::exception&) {
    // A failed refresh leaves the lists empty until the next one is due.
  }
}

std::optional<ModelPrice> get_model_price(std::string_view provider, std::string_view model,
                                          OpenRouterModelCache& openrouter,
                                          const OpenRouterModelCache::KeySource& openrouter_key) {
  if (provider == kProviderLocal) return std::nullopt;
  // Provider names are compared exactly, so any other spelling, such as "OpenRouter", falls
  // through to the OpenAI table.
  if (provider == kProviderOpenRouter) {
    return price_of(openrouter.pricing(openrouter_key), model);
  }
  return price_of(get_openai_pricing(), model);
}

}  // namespace ombrix::llm
