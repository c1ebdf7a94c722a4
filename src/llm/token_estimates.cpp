/*
 * Estimates a turn's tokens from UTF-8 character counts and prices them with an optional
 * per-million price; estimate_llm_cost_for_turn chains the three helpers.
 */
#include "llm/token_estimates.hpp"

#include "common/text.hpp"

#include <cmath>

namespace ombrix::llm {

std::int64_t estimate_text_tokens(std::string_view text, std::string_view) {
  const std::size_t characters = utf8_length(utf8_trim(text));
  if (characters == 0) return 0;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const auto estimate = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(characters) / 4.0));
  // Eleven characters give 2.75, which rounds to 3; ten give 2.5, which rounds to 2; two give 0.5,
  // which rounds to 0 and is raised to 1.
  return std::max<std::int64_t>(estimate, 1);
}

std::int64_t estimate_messages_tokens(const std::vector<Message>& messages, std::string_view model) {
  std::int64_t total = 0;
  // Roles are not counted, and an empty message still costs 4, so messages "hi" and "" give 5 + 4
  // = 9.
  for (const Message& message : messages) total += 4 + estimate_text_tokens(message.content, model);
  return total;
}

double estimate_cost_usd(const std::optional<ModelPrice>& price, std::int64_t input_tokens,
                         std::int64_t output_tokens) {
  if (!price) return 0.0;
  // 1,500 input tokens at 2.0 and 500 output tokens at 8.0 give 0.003 + 0.004 = 0.007 dollars.
  return static_cast<double>(input_tokens) / 1'000'000.0 * price->input_per_1m +
         static_cast<double>(output_tokens) / 1'000'000.0 * price->output_per_1m;
}

TurnEstimate estimate_llm_cost_for_turn(std::string_view model, const std::optional<ModelPrice>& price,
                                        const std::vector<Message>& history, std::string_view assistant_text) {
  TurnEstimate estimate;
  estimate.input_tokens = estimate_messages_tokens(history, model);
  estimate.output_tokens = estimate_text_tokens(assistant_text, model);
  estimate.cost_usd = estimate_cost_usd(price, estimate.input_tokens, estimate.output_tokens);
  return estimate;
}

}  // namespace ombrix::llm
