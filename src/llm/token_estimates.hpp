#pragma once
// Token counts and costs recorded for every turn. No tokenizer is bundled, so
// counts are estimated from the text length.
#include "llm/pricing.hpp"
#include "llm/types.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrix::llm {

// Characters of the trimmed text / 4, halves to even, at least 1; 0 for blank text.
std::int64_t estimate_text_tokens(std::string_view text, std::string_view model);
// 4 per message plus the estimate of its content.
std::int64_t estimate_messages_tokens(const std::vector<Message>& messages, std::string_view model);
// 0.0 without a price.
double estimate_cost_usd(const std::optional<ModelPrice>& price, std::int64_t input_tokens,
                         std::int64_t output_tokens);

struct TurnEstimate {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  double cost_usd = 0.0;
};

// The history sent and the reply received, priced with the model's price.
TurnEstimate estimate_llm_cost_for_turn(std::string_view model, const std::optional<ModelPrice>& price,
                                        const std::vector<Message>& history, std::string_view assistant_text);

}  // namespace ombrix::llm
