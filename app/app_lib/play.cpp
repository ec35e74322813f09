#include "app/app_lib/play.h"

namespace lb {

int playCommand(const std::vector<std::string>& args, std::ostream& errors) {
  (void)args;
  errors << "lookback: the window is not built yet; run a script with `lookback script FILE`\n";
  return 2;
}

}  // namespace lb
