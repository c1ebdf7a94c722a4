// Renders per second of a representative path template (a system prompt with
// metadata placeholders) and a static reply template in Jinja syntax.
#include "templates/jinja_template.hpp"
#include "templates/path_template.hpp"

#include <benchmark/benchmark.h>

using namespace ombrix;

namespace {

// The context is built once, on the first call, and both benchmarks share it, so JSON parsing
// stays outside the timed loops. "params" is given the same values as "args", so templates can
// reach them under either name.
const Json& context() {
  static const Json ctx = [] {
    Json c = Json::parse(R"({
      "meta": {"firstName": "Ada", "lastName": "Lovelace", "plan": "gold", "vip": true, "city": "London",
               "user": {"id": "u-42", "locale": "en-GB"}},
      "args": {"user_id": "u-42", "limit": 5},
      "response": {"data": {"total": 3, "records": [
        {"id": 1, "name": "Invoice 2024-001", "amount": 120.5, "paid": true},
        {"id": 2, "name": "Invoice 2024-002", "amount": 80.0, "paid": false},
        {"id": 3, "name": "Invoice 2024-003", "amount": 42.25, "paid": true}]}}
    })");
    c["params"] = c["args"];
    return c;
  }();
  return ctx;
}

// This template mixes dotted placeholders with and without inner spaces, "args" lookups, an
// indexed path into "response", and one key that the context does not hold.
const char* kPathTemplate =
    "You are the assistant of {{.firstName}} {{.lastName}} ({{ .user.id }}, {{.user.locale}}). "
    "The customer is on the {{.plan}} plan and lives in {{.city}}. Fetch at most {{args.limit}} records "
    "for {{args.user_id}}; the first one is {{response.data.records[0].name}} and there are "
    "{{response.data.total}} in all. Unknown: {{.missing}}.";

// This template exercises if/else, a for loop using loop.index and loop.last, round, and a
// rejectattr-then-sum filter chain. With this context only the second record is unpaid, so the
// unpaid total is 80.0.
const char* kJinjaTemplate =
    "{% if .vip %}Welcome back, {{ .firstName }}!{% else %}Hello {{ .firstName }}.{% endif %}\n"
    "You have {{ response.data.total }} invoices:\n"
    "{% for r in response.data.records %}{{ loop.index }}. {{ r.name }}: {{ r.amount|round(1) }} EUR"
    "{% if not r.paid %} (unpaid){% endif %}{% if not loop.last %}\n{% endif %}{% endfor %}\n"
    "Unpaid total: {{ response.data.records|rejectattr('paid')|sum(attribute='amount') }}\n";

// Both the items-processed figure and renders_per_s count one render per iteration; kIsRate
// divides that count by the elapsed time.
void BM_PathTemplate(benchmark::State& state) {
  const Json& ctx = context();
  for (auto _ : state) {
    std::string out = render_template(kPathTemplate, ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["renders_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_JinjaTemplate(benchmark::State& state) {
  const Json& ctx = context();
  // One untimed render runs first. An empty result is taken as failure and skips the benchmark, so
  // no rate is reported for empty output.
  if (render_jinja_template(kJinjaTemplate, ctx).empty()) {
    state.SkipWithError("the Jinja template failed to render");
    return;
  }
  for (auto _ : state) {
    std::string out = render_jinja_template(kJinjaTemplate, ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["renders_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PathTemplate);
BENCHMARK(BM_JinjaTemplate);
BENCHMARK_MAIN();
