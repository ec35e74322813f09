/*
 * Does the run-time lookups behind the reflection templates: names lead to classes, fields and
 * operations, and JSON values to vectors and colours. A ClassInfo links to its base, and lookups
 * walk that chain upward from the class itself. The detail helpers are called by the ClassBuilder
 * lambdas when a field is set or written out as JSON.
 */
#include "engine/core/reflect.h"

#include <cstdio>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace lb {

const char* fieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "bool";
    case FieldKind::Int:
      return "int";
    case FieldKind::Float:
      return "float";
    case FieldKind::String:
      return "text";
    case FieldKind::Vec3:
      return "vector";
    case FieldKind::Color:
      return "colour";
    case FieldKind::Clip:
      return "sound";
    case FieldKind::ObjectRef:
      return "object reference";
    case FieldKind::ComponentRef:
      return "component reference";
    case FieldKind::ObjectList:
      return "list of objects";
    case FieldKind::ComponentList:
      return "list of components";
  }
  return "?";
}

const FieldInfo* ClassInfo::findField(const std::string& field) const {
  // The most derived class is searched first, so a field there hides one of the same name in a
  // base.
  for (const ClassInfo* c = this; c; c = c->base)
    for (const auto& f : c->fields)
      if (f.name == field) return &f;
  return nullptr;
}

const OpInfo* ClassInfo::findOp(const std::string& op) const {
  for (const ClassInfo* c = this; c; c = c->base)
    for (const auto& o : c->ops)
      if (o.name == op) return &o;
  return nullptr;
}

bool ClassInfo::isA(const ClassInfo& other) const {
  // Classes are compared by address, not by name, and a class counts as being itself.
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == &other) return true;
  return false;
}

ClassRegistry& ClassRegistry::get() {
  // Built on first use, so classes can register during static initialisation in whatever order
  // their files run.
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::add(const ClassInfo& info) {
  // Only the pointer is kept, so info must outlive the registry's use of it. A second class with
  // the same name replaces the first.
  classes_[info.name] = &info;
}

const ClassInfo* ClassRegistry::find(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> ClassRegistry::all() const {
  std::vector<const ClassInfo*> out;
  for (const auto& [name, info] : classes_) out.push_back(info);
  return out;
}

namespace detail {

std::string objectPath(const Object* o) {
  return o ? o->path() : std::string();
}

std::string componentPath(const Component* c) {
  // The path names the owning object, so two components on one object give the same text.
  return c ? c->object().path() : std::string();
}

bool jsonToVec3(const Json& v, Vec3* out) {
  if (!v.is_array() || v.size() < 2 || v.size() > 3) return false;
  for (const auto& e : v)
    if (!e.is_number()) return false;
  out->x = v[0].get<float>();
  out->y = v[1].get<float>();
  out->z = v.size() > 2 ? v[2].get<float>() : 0.0f;
  return true;
}

bool jsonToColor(const Json& v, Color* out) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    unsigned parts[4] = {0, 0, 0, 255};
    // Each pass reads the two hex digits after s[i]. "#ff8000" gives 255, 128 and 0 at i = 0, 2
    // and 4, and alpha keeps its preset 255. *out is written only once all digits have parsed.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      unsigned value = 0;
      for (int k = 1; k <= 2; ++k) {
        const char ch = s[i + k];
        value <<= 4;
        if (ch >= '0' && ch <= '9')
          value |= ch - '0';
        else if (ch >= 'a' && ch <= 'f')
          value |= ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
          value |= ch - 'A' + 10;
        else
          return false;
      }
      parts[i / 2] = value;
    }
    *out = {parts[0] / 255.0f, parts[1] / 255.0f, parts[2] / 255.0f, parts[3] / 255.0f};
    return true;
  }
  if (!v.is_array() || v.size() < 3 || v.size() > 4) return false;
  for (const auto& e : v)
    if (!e.is_number()) return false;
  *out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
          v.size() > 3 ? v[3].get<float>() : 1.0f};
  return true;
}

Json vec3ToJson(const Vec3& v) {
  return Json::array({v.x, v.y, v.z});
}
Json colorToJson(const Color& c) {
  return Json::array({c.r, c.g, c.b, c.a});
}

}  // namespace detail
}  // namespace lb
