#include "engine/core/input.h"

namespace lb {

void Input::beginFrame() {
  wentDown_ = wentUp_ = back_ = false;
  // Take events until the touch has changed once; a second change waits for the next frame.
  bool changed = false;
  while (!events_.empty()) {
    const Event e = events_.front();
    if (e == Event::Back) {
      back_ = true;
      events_.pop_front();
      continue;
    }
    const bool down = e == Event::Down;
    if (down == isDown_) {  // no change: drop it
      events_.pop_front();
      continue;
    }
    if (changed) break;
    changed = true;
    isDown_ = down;
    (down ? wentDown_ : wentUp_) = true;
    events_.pop_front();
  }
}

}  // namespace lb
