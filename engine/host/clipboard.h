#pragma once

#include <string>

namespace lb {

// Puts a text on the system clipboard (the open window's desktop, or the browser's); false
// (and `error`) when there is no clipboard to put it on.
bool setClipboardText(const std::string& text, std::string* error);

}  // namespace lb
