#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflect.h"

namespace lb {

class Object;
class World;

// One node of a template's object tree, checked and ready to build.
struct TemplateNode {
  std::string name;
  std::string tag;
  bool active = true;
  bool panel = false;  // an included panel template (its removal is traced like any panel's)
  Json rect;           // the rectangle's values as given
  struct ComponentSpec {
    const ClassInfo* cls = nullptr;
    std::string place;  // where it stands in the file, for errors
    std::vector<std::pair<const FieldInfo*, Json>> values;
  };
  std::vector<ComponentSpec> components;
  std::vector<TemplateNode> children;
};

// A template ready to be built many times: its objects in the order they are made, each with
// its rectangle worked out, its field values converted and its references inside the template
// found, so that building it reads no JSON and compares no paths.
struct TemplatePlan {
  struct Step {
    FieldInfo::Setter set;  // a field's value; null: the component's enabled flag
    bool enabled = true;
  };
  struct ComponentPlan {
    const ClassInfo* cls = nullptr;
    std::vector<Step> steps;  // in the order the template gives them
  };
  struct NodePlan {
    std::string name, tag;
    bool active = true, panel = false;
    int parent = -1;           // an earlier node; -1: under the object the template is built under
    std::size_t children = 0;  // how many nodes have this one as their parent
    RectTransform rect;
    std::vector<ComponentPlan> components;
  };
  // One entry of a reference: a node of this template, an object of the running world by its
  // absolute path, or nothing.
  struct Target {
    int node = -1;
    std::string absolute;
  };
  struct Ref {
    int component = 0;  // the component's place among all made, in the order they are made
    const FieldInfo* field = nullptr;
    const ClassInfo* refClass = nullptr;  // component references: the class looked for
    std::string place;                    // for errors: the file, the component and the field
    std::vector<Target> targets;          // one, or a list's entries
  };
  std::vector<NodePlan> nodes;  // depth first, parents before their children
  std::vector<int> tops;        // the nodes woken after building: the root, or a scene's roots
  std::size_t componentCount = 0;
  std::vector<Ref> refs;
};

struct Template {
  std::string name;
  std::filesystem::path file;
  std::string kind;  // "scene", "panel" or "part"
  int sceneIndex = -1;
  TemplateNode root;
  std::vector<std::string> keep;  // scene objects that live across scene changes
  TemplatePlan plan;
};

// Loads templates by name from resources/{scenes,panels,parts}/<name>.json, checking every
// class, field, value and reference; a part may include other parts.
class Templates {
 public:
  explicit Templates(std::filesystem::path resourceDir);
  // The template, or null with `error` naming the file, the place in it and the reason.
  std::shared_ptr<const Template> get(const std::string& name, std::string* error);
  bool exists(const std::string& name) const;
  std::vector<std::string> names(const std::string& kind) const;
  // Extra checks a game may add (a sound must exist, a picture must exist).
  using Check = std::function<std::optional<std::string>(FieldKind kind, const FieldInfo&,
                                                         const Json& value)>;
  void setValueCheck(Check check) { check_ = std::move(check); }

  // Builds the tree under `parent` (a root when null). Every object is made, every field set and
  // every reference bound before any component wakes; then the active objects wake, parents first.
  Object* instantiate(World& world, const Template& t, Object* parent);

 private:
  std::optional<std::filesystem::path> fileOf(const std::string& name, std::string* kind) const;
  bool parseNode(const Json& j, const std::string& place, const std::filesystem::path& file,
                 TemplateNode* out, std::string* error, int depth, const std::string& parentPath);
  bool compile(Template& t, std::string* error) const;
  bool checkRefs(const TemplateNode& root, const TemplateNode& node, const std::string& place,
                 const std::filesystem::path& file, std::string* error);
  std::filesystem::path dir_;
  std::map<std::string, std::shared_ptr<const Template>> cache_;
  Check check_;
  std::vector<std::string> including_;
};

}  // namespace lb
