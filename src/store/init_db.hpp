#pragma once
// Start-up preparation of the database: journal settings, missing tables,
// columns that older databases lack, a few stored-value repairs and, when asked
// for, the demo data. Run once per process before any request is served.
#include "store/engine.hpp"

#include <functional>

namespace ombrix {

using DemoSeed = std::function<void(Engine&)>;

// Prepares the schema (logger `corvanta.db`, information level). `demo_seed` is
// called at the end when demo_seed_requested() is true; without one, a request
// for demo data is only logged. Throws when a column cannot be added (the whole
// upgrade is then rolled back) or a table cannot be created. Safe to run again:
// an up-to-date database is left unchanged.
void init_db(Engine& engine, const DemoSeed& demo_seed = {});

// True when CORVANTA_SEED_DEMO, trimmed and lower-cased, is 1, true, yes or y.
bool demo_seed_requested();

// The upgrade step alone, on an open connection with no transaction running:
// adds the missing columns, back-fills the last-message fields when they were
// just added, repairs old bot values, all in one transaction.
void apply_schema_upgrade(SQLite::Database& db);

}  // namespace ombrix
