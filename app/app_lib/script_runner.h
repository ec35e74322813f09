#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/app_lib/script_parse.h"

namespace lb {

class World;

struct ScriptOptions {
  std::filesystem::path dataDir;      // empty: a fresh temporary folder, removed afterwards
  std::filesystem::path resourceDir;  // empty: the default
  std::ostream* trace = nullptr;      // where the trace goes (may be null)
  std::ostream* errors = nullptr;     // messages for the person running the script
  std::string promoServer;            // overridden by the script's promo-server
  // Called after every frame the script runs (the recorder takes its pictures here, the window
  // shows the frame).
  std::function<void(World&)> afterFrame;
  // Called for each new world before it boots (the window gives it the sound card).
  std::function<void(World&)> onWorldCreated;
  // Asked after every frame: true ends the script there, as if it had run to its end (the
  // player closed the window).
  std::function<bool()> stopRequested;
  // The display when the script sets none (0: the script runner's own default).
  int displayWidth = 0, displayHeight = 0;
};

// Runs a parsed script headless and deterministic. Returns 0 when it ran to its end with every
// expectation holding, 1 when an expectation failed or an `until` ran out of time.
int runScript(const script::Script& script, const ScriptOptions& options);
// A script file's text, read whole up to script::kMaxScriptBytes; nothing with `why` when it
// cannot be read, is a folder, or is (or streams) more than that.
std::optional<std::string> readScriptText(const std::filesystem::path& file, std::string* why);
// The text of a script file with every line checked; nothing when it cannot be read or a line
// does not parse, with the file, the line and what is wrong said on `errors`.
std::optional<std::string> loadScript(const std::filesystem::path& file, std::ostream* errors);
// Runs the text of a checked script, reading one command at a time as it runs, so that a long
// script costs its text and one command.
int runScriptText(std::string_view text, const ScriptOptions& options);
// Reads, checks and runs a script file; 2 when it cannot be read.
int runScriptFile(const std::filesystem::path& file, const ScriptOptions& options);

}  // namespace lb
