#pragma once
// Demo data for a first look at group conversations: three assistants (PM,
// SDE1, SDE2), a group conversation with one mirror conversation per member,
// and a short scripted timeline. Seeded at most once per database (the group
// title is the marker); later runs only refresh outdated demo prompts.
#include "store/engine.hpp"

#include <string>
#include <string_view>

namespace ombrix {

inline constexpr std::string_view DEMO_GROUP_TITLE = "Demo: PM → SDE1 → SDE2";

// The demo prompt of `PM`, `SDE1` or `SDE2`; empty for any other name.
const std::string& demo_bot_prompt(std::string_view name);

// True when a stored prompt of a demo bot is from an older demo and must be
// replaced.
bool demo_prompt_outdated(std::string_view prompt);

// The DemoSeed hook of init_db. Everything it creates is written in one
// transaction; a failure propagates (and stops start-up).
void seed_demo_data(Engine& engine);

}  // namespace ombrix
