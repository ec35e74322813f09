/*
 * Copies text to the system clipboard through SDL, which needs its video subsystem running first.
 */
#include "engine/host/clipboard.h"

#include <SDL.h>

namespace lb {

bool setClipboardText(const std::string& text, std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    if (error) *error = "no window is open";
    return false;
  }
  // SDL takes a C string, so text after an embedded NUL is dropped.
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  return true;
}

}  // namespace lb
