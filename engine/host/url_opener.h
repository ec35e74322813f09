#pragma once

#include <string>

namespace lb {

class World;

// True for an http or https address that is safe to hand to the desktop's opener: a scheme of
// http or https (any case), something after "//", and no blanks or control characters.
bool isOpenableUrl(const std::string& url);

// Hands a checked link to the platform: "xdg-open" on the desktop, a new tab in the web build.
// False with the reason when nothing could be started.
bool launchUrl(const std::string& url, std::string* error);

// Opens a link with the system's browser. Only http and https links are opened; anything else is
// refused with a log line. The trace shows `open-url` either way. Deterministic (headless) worlds
// never start anything. The opener ("xdg-open") is started directly, without a shell, so nothing
// in the link is ever read as a command.
bool openUrl(World& world, const std::string& url);

}  // namespace lb
