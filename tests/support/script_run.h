#pragma once

#include <string>
#include <vector>

#include "app/app_lib/script_runner.h"
#include "engine/core/world.h"

namespace lb::test {

// What a script did: the runner's status, its messages and its trace.
struct ScriptRun {
  bool parsed = false;  // false: the text did not parse, `errors` says where, nothing ran
  int status = -1;      // the runner's exit status; -1 when nothing ran
  std::string errors;
  std::vector<Json> events;

  // The events of one kind, in order.
  std::vector<Json> of(const std::string& kind) const;
  // The dumps of one object, in order.
  std::vector<Json> dumps(const std::string& path) const;
  // The last dump of one object ("static" for the static fields), or null.
  Json lastDump(const std::string& path) const;
  // Whether a panel of that name was created.
  bool panelCreated(const std::string& name) const;
  // The failed check that stopped the script, or the runner's messages.
  std::string failure() const;
};

// Parses `text` and runs it headless with `options` (its trace and error streams are the run's
// own). An empty data folder in `options` gives a fresh one.
ScriptRun runScriptText(const std::string& text, ScriptOptions options = {});

}  // namespace lb::test
