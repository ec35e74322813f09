#pragma once

#include <deque>

namespace lb {

// The touch (primary button) and the back key as the game sees them in one frame.
// Backends push raw events at any time; beginFrame() turns them into this frame's state.
// A press and a release that arrive within one frame are spread over two frames, so no tap
// is lost.
class Input {
 public:
  void pushTouch(bool down) { events_.push_back(down ? Event::Down : Event::Up); }
  void pushBack() { events_.push_back(Event::Back); }

  void beginFrame();

  bool touchWentDown() const { return wentDown_; }
  bool touchIsDown() const { return isDown_; }
  bool touchWentUp() const { return wentUp_; }
  bool backWentDown() const { return back_; }
  // Where the touch is, in canvas units (for buttons); set by the backend or the script.
  float x = 0, y = 0;

 private:
  enum class Event { Down, Up, Back };
  std::deque<Event> events_;
  bool wentDown_ = false, isDown_ = false, wentUp_ = false, back_ = false;
};

}  // namespace lb
