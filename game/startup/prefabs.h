#pragma once

#include <string>

namespace lb {
class Object;
}

// Creates panels and parts from their templates by name.
class Prefabs {
 public:
  // A panel under "/Canvas", stretched over it and drawn above everything; null (with a log
  // line and an error event) when there is no such template or no canvas.
  static lb::Object* LoadUI(const std::string& prefabPath);
  // A part under `father`, keeping the template's offsets and place among the children.
  static lb::Object* Load(const std::string& path, lb::Object* father);
};
