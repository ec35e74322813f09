#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"

namespace lb {

class Component;
class Object;
class World;

using Json = nlohmann::ordered_json;

// A sound by name; the clip store turns the name into samples when it is played.
struct AudioClip {
  std::string name;
  bool empty() const { return name.empty(); }
  friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

enum class FieldKind {
  Bool,
  Int,
  Float,
  String,
  Vec3,
  Color,
  Clip,
  ObjectRef,
  ComponentRef,
  ObjectList,
  ComponentList
};

const char* fieldKindName(FieldKind kind);

struct ClassInfo;

// One field a template, a script or a dump may reach by name.
struct FieldInfo {
  std::string name;
  FieldKind kind = FieldKind::Int;
  std::string refClass;  // ComponentRef / ComponentList: the class the reference must be
  // Plain kinds: set from a JSON value; false (and `error`) when the value does not fit.
  std::function<bool(Component&, const Json&, std::string* error)> setValue;
  // Plain kinds: reads the value once and gives what sets it on any component of the class, so
  // that a template built many times converts its JSON only when it is loaded. Null (and
  // `error`) when the value does not fit.
  using Setter = std::function<void(Component&)>;
  std::function<Setter(const Json&, std::string* error)> bind;
  std::function<void(Component&, Object*)> setObject;
  std::function<void(Component&, Component*)> setComponent;
  std::function<void(Component&, const std::vector<Object*>&)> setObjects;
  std::function<void(Component&, const std::vector<Component*>&)> setComponents;
  std::function<Json(const Component&)> get;      // references are written as their path
  std::function<bool(const Component&)> unbound;  // a reference (or an entry of a list) is null
};

// An operation that buttons, clip events, tweens, invocations, host messages and scripts call
// by name. It takes an optional text argument.
struct OpInfo {
  std::string name;
  bool takesText = false;
  std::function<void(Component&, const std::string&)> call;
};

struct ClassInfo {
  std::string name;
  const ClassInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;  // null for abstract classes
  // False when neither the class nor a base between it and Component has its own update: the
  // frame need not call it.
  bool updates = true;
  std::vector<FieldInfo> fields;
  std::vector<OpInfo> ops;

  const FieldInfo* findField(const std::string& field) const;
  const OpInfo* findOp(const std::string& op) const;
  bool isA(const ClassInfo& other) const;
};

// Every component class known by name (templates and scripts name classes).
class ClassRegistry {
 public:
  static ClassRegistry& get();
  void add(const ClassInfo& info);
  const ClassInfo* find(const std::string& name) const;
  std::vector<const ClassInfo*> all() const;

 private:
  std::map<std::string, const ClassInfo*> classes_;
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Elem = T;
};
std::string objectPath(const Object* o);
std::string componentPath(const Component* c);
bool jsonToVec3(const Json& v, Vec3* out);
bool jsonToColor(const Json& v, Color* out);
Json vec3ToJson(const Vec3& v);
Json colorToJson(const Color& c);
}  // namespace detail

// Declares the fields and operations of component class T once.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  template <class M>
  ClassBuilder& field(const char* name, M T::*member) {
    FieldInfo f;
    f.name = name;
    if constexpr (isPlain<M>()) {
      f.kind = plainKind<M>();
      f.setValue = [member](Component& c, const Json& v, std::string* err) {
        M value{};
        if (!fromJson(v, &value, err)) return false;
        self(c).*member = std::move(value);
        return true;
      };
      f.bind = [member](const Json& v, std::string* err) -> FieldInfo::Setter {
        M value{};
        if (!fromJson(v, &value, err)) return nullptr;
        return [member, value](Component& c) { self(c).*member = value; };
      };
      f.get = [member](const Component& c) { return toJson(self(c).*member); };
    } else if constexpr (std::is_same_v<M, Object*>) {
      f.kind = FieldKind::ObjectRef;
      f.setObject = [member](Component& c, Object* o) { self(c).*member = o; };
      f.get = [member](const Component& c) -> Json {
        const Object* o = self(c).*member;
        return o ? Json(detail::objectPath(o)) : Json(nullptr);
      };
      f.unbound = [member](const Component& c) { return self(c).*member == nullptr; };
    } else if constexpr (std::is_pointer_v<M>) {
      using U = std::remove_pointer_t<M>;
      static_assert(std::is_base_of_v<Component, U>,
                    "reference fields point to objects or components");
      f.kind = FieldKind::ComponentRef;
      f.refClass = U::staticClass().name;
      f.setComponent = [member](Component& c, Component* r) {
        self(c).*member = static_cast<U*>(r);
      };
      f.get = [member](const Component& c) -> Json {
        const Component* r = self(c).*member;
        return r ? Json(detail::componentPath(r)) : Json(nullptr);
      };
      f.unbound = [member](const Component& c) { return self(c).*member == nullptr; };
    } else if constexpr (detail::IsVector<M>::value) {
      using E = typename detail::IsVector<M>::Elem;
      if constexpr (std::is_same_v<E, Object*>) {
        f.kind = FieldKind::ObjectList;
        f.setObjects = [member](Component& c, const std::vector<Object*>& l) {
          self(c).*member = l;
        };
        f.get = [member](const Component& c) {
          Json a = Json::array();
          for (const Object* o : self(c).*member)
            a.push_back(o ? Json(detail::objectPath(o)) : Json(nullptr));
          return a;
        };
      } else {
        using U = std::remove_pointer_t<E>;
        static_assert(std::is_base_of_v<Component, U>, "list fields hold objects or components");
        f.kind = FieldKind::ComponentList;
        f.refClass = U::staticClass().name;
        f.setComponents = [member](Component& c, const std::vector<Component*>& l) {
          auto& out = self(c).*member;
          out.clear();
          for (Component* r : l) out.push_back(static_cast<U*>(r));
        };
        f.get = [member](const Component& c) {
          Json a = Json::array();
          for (const Component* r : self(c).*member)
            a.push_back(r ? Json(detail::componentPath(r)) : Json(nullptr));
          return a;
        };
      }
      f.unbound = [member](const Component& c) {
        for (const auto* p : self(c).*member)
          if (!p) return true;
        return false;
      };
    } else {
      static_assert(sizeof(M) == 0, "unsupported field type");
    }
    info_.fields.push_back(std::move(f));
    return *this;
  }

  ClassBuilder& op(const char* name, void (T::*fn)()) {
    info_.ops.push_back({name, false, [fn](Component& c, const std::string&) { (self(c).*fn)(); }});
    return *this;
  }
  ClassBuilder& op(const char* name, void (T::*fn)(const std::string&)) {
    info_.ops.push_back(
        {name, true, [fn](Component& c, const std::string& s) { (self(c).*fn)(s); }});
    return *this;
  }

 private:
  // The kinds a template or a script gives as a plain JSON value.
  template <class M>
  static constexpr bool isPlain() {
    return std::is_same_v<M, bool> || std::is_same_v<M, int> || std::is_same_v<M, int32_t> ||
           std::is_same_v<M, float> || std::is_same_v<M, std::string> ||
           std::is_same_v<M, AudioClip> || std::is_same_v<M, Vec3> || std::is_same_v<M, Color>;
  }
  template <class M>
  static constexpr FieldKind plainKind() {
    if constexpr (std::is_same_v<M, bool>) return FieldKind::Bool;
    if constexpr (std::is_same_v<M, int> || std::is_same_v<M, int32_t>) return FieldKind::Int;
    if constexpr (std::is_same_v<M, float>) return FieldKind::Float;
    if constexpr (std::is_same_v<M, std::string>) return FieldKind::String;
    if constexpr (std::is_same_v<M, AudioClip>) return FieldKind::Clip;
    if constexpr (std::is_same_v<M, Vec3>) return FieldKind::Vec3;
    return FieldKind::Color;
  }
  // Reads a plain value; false (and `err`) when the JSON does not fit the kind.
  template <class M>
  static bool fromJson(const Json& v, M* out, std::string* err) {
    if constexpr (std::is_same_v<M, bool>) {
      if (!v.is_boolean()) return fail(err, "expected true or false");
      *out = v.get<bool>();
    } else if constexpr (std::is_same_v<M, int> || std::is_same_v<M, int32_t>) {
      if (!v.is_number_integer()) {
        if (v.is_number_float() && v.get<double>() >= INT32_MIN && v.get<double>() <= INT32_MAX &&
            v.get<double>() == static_cast<double>(static_cast<int32_t>(v.get<double>()))) {
          *out = static_cast<int32_t>(v.get<double>());
          return true;
        }
        return fail(err, "expected an integer");
      }
      const auto n = v.get<int64_t>();
      if (n < INT32_MIN || n > INT32_MAX) return fail(err, "integer out of range");
      *out = static_cast<M>(n);
    } else if constexpr (std::is_same_v<M, float>) {
      if (!v.is_number()) return fail(err, "expected a number");
      *out = v.get<float>();
    } else if constexpr (std::is_same_v<M, std::string>) {
      if (!v.is_string()) return fail(err, "expected a text");
      *out = v.get<std::string>();
    } else if constexpr (std::is_same_v<M, AudioClip>) {
      if (!v.is_string()) return fail(err, "expected a sound name");
      out->name = v.get<std::string>();
    } else if constexpr (std::is_same_v<M, Vec3>) {
      if (!detail::jsonToVec3(v, out)) return fail(err, "expected [x, y] or [x, y, z]");
    } else {
      if (!detail::jsonToColor(v, out))
        return fail(err, "expected [r, g, b, a] or \"#rrggbb(aa)\"");
    }
    return true;
  }
  template <class M>
  static Json toJson(const M& value) {
    if constexpr (std::is_same_v<M, AudioClip>) {
      return Json(value.name);
    } else if constexpr (std::is_same_v<M, Vec3>) {
      return detail::vec3ToJson(value);
    } else if constexpr (std::is_same_v<M, Color>) {
      return detail::colorToJson(value);
    } else {
      return Json(value);
    }
  }
  static T& self(Component& c) { return static_cast<T&>(c); }
  static const T& self(const Component& c) { return static_cast<const T&>(c); }
  static bool fail(std::string* err, const char* why) {
    if (err) *err = why;
    return false;
  }
  ClassInfo& info_;
};

}  // namespace lb

// In a component class body: LB_COMPONENT(ClassName)
#define LB_COMPONENT(T)                                                        \
 public:                                                                       \
  static const ::lb::ClassInfo& staticClass();                                 \
  const ::lb::ClassInfo& classInfo() const override {                          \
    return staticClass();                                                      \
  }                                                                            \
  static constexpr bool lbHasUpdate() {                                        \
    return !std::is_same_v<decltype(&T::update), void (::lb::Component::*)()>; \
  }                                                                            \
                                                                               \
 private:

// In the class's .cpp file: LB_REGISTER(ClassName, BaseClass) { b.field(...).op(...); }
// BaseClass is lb::Component or another registered component class.
#define LB_REGISTER_IMPL(T, BASE, ABSTRACT)               \
  static void lbDescribe_##T(::lb::ClassBuilder<T>& b);   \
  const ::lb::ClassInfo& T::staticClass() {               \
    static const ::lb::ClassInfo* info = [] {             \
      auto* i = new ::lb::ClassInfo;                      \
      i->name = #T;                                       \
      i->base = ::lb::detail::baseClassOf<BASE>();        \
      i->create = ::lb::detail::creatorOf<T, ABSTRACT>(); \
      i->updates = T::lbHasUpdate();                      \
      ::lb::ClassBuilder<T> builder(*i);                  \
      lbDescribe_##T(builder);                            \
      ::lb::ClassRegistry::get().add(*i);                 \
      return i;                                           \
    }();                                                  \
    return *info;                                         \
  }                                                       \
  static void lbDescribe_##T([[maybe_unused]] ::lb::ClassBuilder<T>& b)

#define LB_REGISTER(T, BASE) LB_REGISTER_IMPL(T, BASE, false)
#define LB_REGISTER_ABSTRACT(T, BASE) LB_REGISTER_IMPL(T, BASE, true)

namespace lb::detail {
// How to make a T by name; none for a class that is only a base (it may be abstract in C++).
template <class T, bool Abstract>
std::function<std::unique_ptr<Component>()> creatorOf() {
  if constexpr (Abstract) {
    return nullptr;
  } else {
    return [] { return std::make_unique<T>(); };
  }
}

template <class B>
const ClassInfo* baseClassOf() {
  if constexpr (std::is_same_v<B, Component>) {
    return nullptr;
  } else {
    return &B::staticClass();
  }
}
}  // namespace lb::detail
