// lookback: play the game in a window, or run a scenario script headless.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_lib/flags.h"
#include "app/app_lib/play.h"
#include "app/app_lib/record.h"
#include "app/app_lib/script_runner.h"
#include "app/app_lib/simulate.h"
#include "game/startup/game_settings.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  lookback [play] [--lang zh|en] [--data-dir DIR] [--display WxH] [--promo-server "
    "HOST[:PORT]]\n"
    "                 [--window WxH] [--renderer auto|accelerated|software] [--script FILE]\n"
    "                 [--mute] [--keep-running]\n"
    "      play in a window (the default); --window opens it at that many pixels, --renderer\n"
    "      chooses how frames reach the screen (auto: the graphics card when there is one),\n"
    "      --script lets a scenario script play in the window; the game pauses while its\n"
    "      window is left or minimised (--keep-running plays on); M turns the sound off and\n"
    "      on, remembered; --mute starts with it off\n"
    "  lookback script FILE [--trace OUT] [--data-dir DIR] [--promo-server HOST[:PORT]]\n"
    "      run a scenario script headless and deterministic; the trace goes to OUT (or standard\n"
    "      output with --trace -); exit 0 when every expect held, 1 when one failed, 2 for a\n"
    "      script that cannot be read\n"
    "  lookback record SCRIPT OUTDIR [--every N] [--skip N] [--size WxH] [--resources DIR]\n"
    "      run a script headless and write every Nth frame after the first N skipped, scaled to\n"
    "      WxH, as OUTDIR/0000.png ...\n"
    "  lookback simulate [--runs N] [--seed S] [--policy NAME] [--jobs J] [--json FILE]\n"
    "      [--chart FILE] [--graph FILE] [--until-all-endings [--max-runs M]]\n"
    "      play many runs headless with an autoplay policy and report the endings reached\n"
    "      (lookback simulate --help for more)\n"
    "  lookback --help | --version\n";

// Returns the exit code 2, so that a caller can report and leave in one return statement.
int usageError(const std::string& what) {
  std::cerr << "lookback: " << what << "\n" << kUsage;
  return 2;
}

// args no longer holds the word "script". The whole list is checked before anything runs, so a
// mistake in the last argument still stops the script from starting.
int scriptCommand(const std::vector<std::string>& args) {
  lb::ScriptOptions options;
  options.errors = &std::cerr;
  options.promoServer = GameSettings::buildPromoServer();
  std::string file, traceFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, which is what lets "--trace -" through. It
    // moves the loop's own i, so the value is not read again as an option or a file; at the end of
    // the list it returns false and changes nothing.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--trace") {
      if (!value(&traceFile)) return usageError("--trace needs a file");
    } else if (a == "--data-dir") {
      if (!value(&v)) return usageError("--data-dir needs a folder");
      // An empty problem means the folder is accepted. a still refers to the option after i has
      // moved on, so the message begins with "--data-dir".
      if (const auto problem = lb::flags::dataFolderProblem(v); !problem.empty())
        return usageError(a + " " + problem);
      options.dataDir = v;
    } else if (a == "--promo-server") {
      // Overwrites the built-in server before the check, which does no harm because a bad value
      // leaves the function at once.
      if (!value(&options.promoServer)) return usageError("--promo-server needs HOST[:PORT]");
      if (const auto problem = lb::flags::hostPortProblem(options.promoServer); !problem.empty())
        return usageError(a + " " + problem);
    } else if (a == "--resources") {
      if (!value(&v)) return usageError("--resources needs a folder");
      if (const auto problem = lb::flags::resourceFolderProblem(v); !problem.empty())
        return usageError(a + " " + problem);
      options.resourceDir = v;
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" ends here too; it has a meaning only as the value of --trace.
      return usageError("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return usageError("only one script file");
    }
  }
  if (file.empty()) return usageError("script needs a FILE");
  // Declared outside the branches because options.trace keeps a pointer to it, so it must live
  // until runScriptFile returns.
  std::ofstream out;
  if (traceFile == "-") {
    options.trace = &std::cout;
  } else if (!traceFile.empty()) {
    out.open(traceFile, std::ios::binary | std::ios::trunc);
    // The trace is opened before the script starts, so a path that cannot be written costs no run.
    if (!out) {
      std::cerr << "lookback: cannot write the trace to " << traceFile << "\n";
      return 2;
    }
    options.trace = &out;
  }
  return lb::runScriptFile(file, options);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Only the first argument is looked at: "lookback script --help" goes to scriptCommand, which
  // refuses it as an unknown option.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << kUsage;
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::cout << "lookback " << LOOKBACK_VERSION << "\n";
    return 0;
  }
  if (!args.empty() && args[0] == "script") return scriptCommand({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "simulate")
    return lb::sim::simulateCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
  if (!args.empty() && args[0] == "record")
    return lb::recordCommand({args.begin() + 1, args.end()}, std::cerr);
  // Playing is the default, so "lookback play --mute" and "lookback --mute" hand over the same
  // list. A first word that is no command also ends up in playCommand.
  if (!args.empty() && args[0] == "play") args.erase(args.begin());
  return lb::playCommand(args, std::cerr);
}
