/*
 * Turns JSON files of scenes, panels and parts into checked templates and builds live objects from
 * them. get() parses a file, and parseNode() makes a node tree from it, calling get() again for
 * included parts. checkRefs() then looks up references inside the template, compile() flattens the
 * tree into an indexed plan, and the finished template is cached. instantiate() works from that
 * plan alone: objects and plain values first, then references, then activation. It relies on the
 * checks made while loading, so a template has to come out of get() before it is built.
 */
#include "engine/io/templates/templates.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace lb {

namespace {

// Counted within one file: depth 64 is still accepted and 65 is refused. An included part is
// parsed by its own get() call, which starts again at 0.
constexpr int kMaxDepth = 64;
// Folders in search order: a name present in two of them resolves to the earlier one. A kind is
// the folder name without its last letter, which fileOf() cuts off and names() puts back, so a new
// folder has to follow the same pattern.
const char* const kKinds[] = {"scenes", "panels", "parts"};

// Fields of these kinds hold object paths instead of plain values. parseNode() checks just their
// JSON shape, because the target may stand later in the tree; the lookup waits until the whole
// tree exists.
bool isRefKind(FieldKind k) {
  return k == FieldKind::ObjectRef || k == FieldKind::ComponentRef || k == FieldKind::ObjectList ||
         k == FieldKind::ComponentList;
}

// An empty path and "." both mean the base itself, so joinPath("Menu", ".") gives "Menu" and
// joinPath("Menu", "Ok") gives "Menu/Ok". With an empty base, which stands for the root, there is
// no leading slash; that matters because a leading slash marks a path into the running world.
std::string joinPath(const std::string& base, const std::string& rel) {
  if (rel.empty() || rel == ".") return base;
  if (base.empty()) return rel;
  return base + "/" + rel;
}

// Finds a node by a path relative to `root`.
const TemplateNode* findNode(const TemplateNode& root, const std::string& path) {
  // An empty path gives the root itself. Empty pieces and "." are stepped over, so "a/" finds the
  // same node as "a". Among children with the same name the first wins, and a piece without a
  // match gives null.
  const TemplateNode* n = &root;
  std::size_t at = 0;
  while (at <= path.size() && !path.empty()) {
    const auto slash = path.find('/', at);
    const std::string part =
        path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() && part != ".") {
      const TemplateNode* next = nullptr;
      for (const auto& c : n->children)
        if (c.name == part) {
          next = &c;
          break;
        }
      if (!next) return nullptr;
      n = next;
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return n;
}

// A component of a derived class counts as well. A class name the registry does not know gives
// false.
bool nodeHas(const TemplateNode& n, const std::string& cls) {
  const ClassInfo* want = ClassRegistry::get().find(cls);
  for (const auto& c : n.components)
    if (want && c.cls->isA(*want)) return true;
  return false;
}

// Rewrites the relative references in a subtree so that they are relative to an outer root.
void prefixRefs(TemplateNode& n, const std::string& prefix) {
  // With the prefix "Menu/Ok", a reference "Label" becomes "Menu/Ok/Label", and "." becomes
  // "Menu/Ok". Paths starting with "/" name objects of the running world and stay as they are, as
  // do null references. The entry without a field is the enabled switch and holds no path.
  for (auto& c : n.components) {
    for (auto& [f, v] : c.values) {
      if (!f || !isRefKind(f->kind)) continue;
      auto fix = [&](Json& s) {
        if (s.is_string() && !s.get<std::string>().starts_with("/"))
          s = joinPath(prefix, s.get<std::string>());
      };
      if (v.is_array())
        for (auto& e : v) fix(e);
      else
        fix(v);
    }
  }
  for (auto& ch : n.children) prefixRefs(ch, prefix);
}

std::string lineOf(const std::string& text, std::size_t byte) {
  int line = 1, col = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Leaves the output untouched when it returns false. checkRect() uses it purely as a test,
// applyRect() to fetch the values.
bool readVec2(const Json& v, Vec2* out) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  *out = {v[0].get<float>(), v[1].get<float>()};
  return true;
}

// Has to pass before a rect is merged into a node, because applyRect() later reads the values
// without reporting errors. Stops at the first problem and leaves its reason in `why`.
bool checkRect(const Json& r, std::string* why) {
  static const std::set<std::string> keys = {"pos",   "size", "anchorMin", "anchorMax", "anchors",
                                             "pivot", "rot",  "scale",     "offsets"};
  if (!r.is_object()) {
    *why = "rect must be an object";
    return false;
  }
  for (const auto& [k, v] : r.items()) {
    if (!keys.count(k)) {
      *why = "rect has an unknown key '" + k + "'";
      return false;
    }
    Vec2 v2;
    Vec3 v3;
    if ((k == "size" || k == "anchorMin" || k == "anchorMax" || k == "pivot") &&
        !readVec2(v, &v2)) {
      *why = "rect." + k + " must be [x, y]";
      return false;
    }
    if ((k == "pos" || k == "scale") && !detail::jsonToVec3(v, &v3)) {
      *why = "rect." + k + " must be [x, y] or [x, y, z]";
      return false;
    }
    if (k == "rot" && !v.is_number()) {
      *why = "rect.rot must be a number";
      return false;
    }
    // Comparing a JSON value with a text is false for anything that is not a text, so a number is
    // refused here too. The names have to match the preset table in applyRect(), where at() throws
    // on an unknown one.
    if (k == "anchors" &&
        !(v == "stretch" || v == "center" || v == "bottom" || v == "top" || v == "left" ||
          v == "right" || v == "bottomLeft" || v == "topLeft" || v == "bottomRight" ||
          v == "topRight" || v == "stretchX" || v == "stretchY")) {
      *why =
          "rect.anchors must be one of stretch, stretchX, stretchY, center, top, bottom, left, "
          "right, "
          "topLeft, topRight, bottomLeft, bottomRight";
      return false;
    }
    if (k == "offsets" &&
        !(v.is_array() && v.size() == 2 && readVec2(v[0], &v2) && readVec2(v[1], &v2))) {
      *why = "rect.offsets must be [[minX, minY], [maxX, maxY]]";
      return false;
    }
  }
  return true;
}

// Works out a rectangle from a fresh object's defaults and the template's values.
void applyRect(RectTransform& t, const Json& r) {
  // The order decides who wins: the preset comes first, so an explicit anchorMin or anchorMax
  // overrides its half of it, and an explicit size overrides the sizes a stretch preset clears.
  Vec2 v2;
  if (r.contains("anchors")) {
    const std::string a = r["anchors"].get<std::string>();
    static const std::map<std::string, std::pair<Vec2, Vec2>> presets = {
        {"stretch", {{0, 0}, {1, 1}}},        {"center", {{0.5f, 0.5f}, {0.5f, 0.5f}}},
        {"bottom", {{0.5f, 0}, {0.5f, 0}}},   {"top", {{0.5f, 1}, {0.5f, 1}}},
        {"left", {{0, 0.5f}, {0, 0.5f}}},     {"right", {{1, 0.5f}, {1, 0.5f}}},
        {"bottomLeft", {{0, 0}, {0, 0}}},     {"topLeft", {{0, 1}, {0, 1}}},
        {"bottomRight", {{1, 0}, {1, 0}}},    {"topRight", {{1, 1}, {1, 1}}},
        {"stretchX", {{0, 0.5f}, {1, 0.5f}}}, {"stretchY", {{0.5f, 0}, {0.5f, 1}}}};
    const auto& p = presets.at(a);
    t.anchorMin = p.first;
    t.anchorMax = p.second;
    // A preset clears the size along the axes it stretches. With "stretchX" the x size becomes 0
    // while y keeps the default, and the other presets leave both alone.
    if (a == "stretch") t.sizeDelta = {0, 0};
    if (a == "stretchX") t.sizeDelta.x = 0;
    if (a == "stretchY") t.sizeDelta.y = 0;
  }
  if (r.contains("anchorMin") && readVec2(r["anchorMin"], &v2)) t.anchorMin = v2;
  if (r.contains("anchorMax") && readVec2(r["anchorMax"], &v2)) t.anchorMax = v2;
  if (r.contains("pivot") && readVec2(r["pivot"], &v2)) t.pivot = v2;
  if (r.contains("size") && readVec2(r["size"], &v2)) t.sizeDelta = v2;
  if (r.contains("rot")) t.rotation = r["rot"].get<float>();
  if (r.contains("scale")) detail::jsonToVec3(r["scale"], &t.localScale);
  // A scale given as two numbers, such as [2, 2], ends with z at 1, whatever the conversion left
  // there.
  if (r.contains("scale") && r["scale"].size() == 2) t.localScale.z = 1;
  // Offsets take precedence over a position, and the position is not read when they are present.
  if (r.contains("offsets")) {
    Vec2 mn, mx;
    readVec2(r["offsets"][0], &mn);
    readVec2(r["offsets"][1], &mx);
    t.setOffsets(mn, mx);
  } else if (r.contains("pos")) {
    // Positions are anchored positions: relative to where the anchors put the pivot.
    Vec3 p;
    detail::jsonToVec3(r["pos"], &p);
    t.anchoredPosition = p;
  } else {
    // Without offsets or a position the object sits at its anchors; z keeps the value of a fresh
    // RectTransform.
    t.anchoredPosition.x = 0;
    t.anchoredPosition.y = 0;
  }
}

}  // namespace

Templates::Templates(std::filesystem::path resourceDir) : dir_(std::move(resourceDir)) {}

// Answers with the first folder that holds the name and, when `kind` is not null, stores the
// singular kind there. Names with a separator, ".." or a null byte count as not found, because the
// name becomes part of a file path. The error code overload keeps a missing folder from throwing.
std::optional<std::filesystem::path> Templates::fileOf(const std::string& name,
                                                       std::string* kind) const {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
    return std::nullopt;
  for (const char* k : kKinds) {
    const auto f = dir_ / k / (name + ".json");
    std::error_code ec;
    if (std::filesystem::is_regular_file(f, ec)) {
      if (kind) *kind = std::string(k).substr(0, std::string(k).size() - 1);
      return f;
    }
  }
  return std::nullopt;
}

bool Templates::exists(const std::string& name) const {
  return fileOf(name, nullptr).has_value();
}

std::vector<std::string> Templates::names(const std::string& kind) const {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened leaves the list empty, as the error goes into `ec` instead of
  // being thrown. Directory order is unspecified, hence the sort below.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / (kind + "s"), ec))
    if (e.path().extension() == ".json") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the cached template or loads it; null means failure, with the reason in `error`, which
// must not be null. A failed load is not cached, so the next call reads the file again.
std::shared_ptr<const Template> Templates::get(const std::string& name, std::string* error) {
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  std::string kind;
  const auto file = fileOf(name, &kind);
  if (!file) {
    *error = "no template named '" + name + "' in " + dir_.string();
    return nullptr;
  }
  // including_ holds the names being parsed up the chain of calls. If A includes B and B includes
  // A, the list is A, B when A is asked for again, and the load fails here instead of recursing
  // without end. A finished template was already answered from the cache above.
  if (std::find(including_.begin(), including_.end(), name) != including_.end()) {
    *error = file->string() + ": the part '" + name + "' includes itself";
    return nullptr;
  }
  // A file that cannot be read leaves the text empty, and the parser then refuses it with an error
  // that names the file.
  std::ifstream in(*file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Json j;
  // The reader keeps only the last of two values under one key; a key given twice (two
  // "components" lists after a careless edit) would drop the first without a word.
  std::vector<std::vector<std::string>> keysOpen;
  std::string twice;
  // Keeps one list of keys for each object still open, so the same key in two different objects is
  // fine: {"a":{"x":1},"b":{"x":2}} passes, while {"x":1,"x":2} sets `twice` to "x". The callback
  // returns true throughout because false would make the parser drop the value; the complaint is
  // made after parsing.
  const auto noKeyTwice = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keysOpen.emplace_back();
    } else if (event == Json::parse_event_t::object_end && !keysOpen.empty()) {
      keysOpen.pop_back();
    } else if (event == Json::parse_event_t::key && !keysOpen.empty() && twice.empty()) {
      auto& keys = keysOpen.back();
      const std::string key = parsed.get<std::string>();
      if (std::find(keys.begin(), keys.end(), key) != keys.end())
        twice = key;
      else
        keys.push_back(key);
    }
    return true;
  };
  try {
    // The position in a parse error counts from 1, with 0 for an unknown place, while lineOf()
    // wants the number of bytes before the fault. That is why one is taken off below, except from
    // 0.
    j = Json::parse(text, noKeyTwice);
  } catch (const nlohmann::json::parse_error& e) {
    *error = file->string() + ": " + lineOf(text, e.byte == 0 ? 0 : e.byte - 1) +
             ": not valid JSON (" + e.what() + ")";
    return nullptr;
  } catch (const nlohmann::json::exception& e) {
    // A number too large for any value (1E9999) is refused by the reader in its own way.
    *error = file->string() + ": not valid JSON (" + e.what() + ")";
    return nullptr;
  }
  if (!twice.empty()) {
    *error = file->string() + ": the key '" + twice + "' is given twice in one object";
    return nullptr;
  }
  auto t = std::make_shared<Template>();
  t->name = name;
  t->file = *file;
  t->kind = kind;
  if (!j.is_object() || !j.contains("root")) {
    *error = file->string() + ": top level: a template is an object with a \"root\" node";
    return nullptr;
  }
  // Unknown keys are refused so that a misspelled one gives an error instead of being silently
  // ignored. "comment" is accepted and not read.
  for (const auto& [k, v] : j.items()) {
    if (k != "root" && k != "index" && k != "keep" && k != "comment") {
      *error = file->string() + ": top level: unknown key '" + k + "'";
      return nullptr;
    }
  }
  if (j.contains("index")) {
    if (!j["index"].is_number_integer()) {
      *error = file->string() + ": index: must be an integer";
      return nullptr;
    }
    t->sceneIndex = j["index"].get<int>();
  }
  if (j.contains("keep")) {
    if (!j["keep"].is_array()) {
      *error = file->string() + ": keep: must be a list of object paths";
      return nullptr;
    }
    for (const auto& k : j["keep"]) {
      if (!k.is_string()) {
        *error = file->string() + ": keep: must be a list of object paths";
        return nullptr;
      }
      t->keep.push_back(k.get<std::string>());
    }
  }
  if (kind == "scene") {
    // compile() makes no object for a scene's root and starts from its children, so anything else
    // written on the root would have no effect. A root that is not an object is left for
    // parseNode() to report.
    for (const char* k : {"part", "components", "rect", "set", "name", "tag", "active"})
      if (j["root"].is_object() && j["root"].contains(k)) {
        *error = file->string() + ": root: a scene's root holds only its objects (\"children\"), " +
                 "not \"" + k + "\"";
        return nullptr;
      }
  }
  // The name is taken off again whether parsing worked or not, before the failure return; left on
  // the list, it would make the next try report that the part includes itself. References are
  // checked after the whole tree is parsed, since they may point to objects further down.
  including_.push_back(name);
  const bool ok = parseNode(j["root"], "root", *file, &t->root, error, 0, "") &&
                  checkRefs(t->root, t->root, "root", *file, error);
  including_.pop_back();
  if (!ok) return nullptr;
  // A nameless root takes the template's name, so including the part "Button" without a "name"
  // gives an object called "Button". References are unaffected, because paths start below the
  // root.
  if (t->kind != "scene" && t->root.name.empty()) t->root.name = name;
  if (!compile(*t, error)) return nullptr;
  cache_[name] = t;
  return t;
}

// Fills `out` from one JSON node, recursively. `place` is used for messages, while `parentPath` is
// the parent's path from this file's root. The order is what makes overriding work: the included
// part is copied first, then the node's own tag, switch and rect go over it, its components and
// children are appended, and "set" comes last. Failure may leave `out` half filled, so callers
// discard it.
bool Templates::parseNode(const Json& j, const std::string& place,
                          const std::filesystem::path& file, TemplateNode* out, std::string* error,
                          int depth, const std::string& parentPath) {
  auto fail = [&](const std::string& where, const std::string& why) {
    *error = file.string() + ": " + where + ": " + why;
    return false;
  };
  if (depth > kMaxDepth) return fail(place, "objects nested too deeply");
  if (!j.is_object()) return fail(place, "an object node must be a JSON object");
  static const std::set<std::string> keys = {"name",       "part",     "tag", "active", "rect",
                                             "components", "children", "set", "comment"};
  for (const auto& [k, v] : j.items())
    if (!keys.count(k)) return fail(place, "unknown key '" + k + "'");

  // A slash is refused because paths are split at it, and such an object could not be reached by a
  // reference.
  if (j.contains("name")) {
    if (!j["name"].is_string() || j["name"].get<std::string>().empty() ||
        j["name"].get<std::string>().find('/') != std::string::npos)
      return fail(place + ".name", "must be a non-empty name without '/'");
  }
  if (j.contains("part")) {
    if (!j["part"].is_string()) return fail(place + ".part", "must be the name of a part");
    std::string err;
    const std::string partName = j["part"].get<std::string>();
    // The part is loaded as a template of its own, so errors inside it are found against its own
    // file and then wrapped in the place that includes it.
    auto part = get(partName, &err);
    if (!part) return fail(place + ".part", "cannot include '" + partName + "': " + err);
    if (part->kind == "scene")
      return fail(place + ".part", "'" + partName + "' is a scene, not a part");
    *out = part->root;
    // The node is a copy, so the changes that follow do not reach the cached part.
    out->panel = part->kind == "panel";
    // The name has to be settled before the references are rewritten, since it is the end of their
    // prefix. The rewrite in turn comes before this node's own components are added: their
    // references are already relative to this file's root and would otherwise be prefixed too.
    if (j.contains("name")) out->name = j["name"].get<std::string>();
    // The part's references are relative to its own root: make them relative to ours.
    prefixRefs(*out, depth == 0 ? std::string() : joinPath(parentPath, out->name));
  } else if (j.contains("name")) {
    out->name = j["name"].get<std::string>();
  }
  if (out->name.empty() && depth > 0) return fail(place, "an object needs a \"name\"");
  // The root's own name never enters a path: its child "Menu" has the path "Menu", and a child
  // "Ok" of that has "Menu/Ok".
  const std::string myPath = depth == 0 ? std::string() : joinPath(parentPath, out->name);
  const std::string here = place + (out->name.empty() ? "" : "(" + out->name + ")");
  if (j.contains("tag")) {
    if (!j["tag"].is_string()) return fail(here + ".tag", "must be a text");
    out->tag = j["tag"].get<std::string>();
  }
  if (j.contains("active")) {
    if (!j["active"].is_boolean()) return fail(here + ".active", "must be true or false");
    out->active = j["active"].get<bool>();
  }
  if (j.contains("rect")) {
    std::string why;
    if (!checkRect(j["rect"], &why)) return fail(here + ".rect", why);
    // Merged key by key, so a part's size survives when the including node gives just a position.
    if (!out->rect.is_object()) out->rect = Json::object();
    for (const auto& [k, v] : j["rect"].items()) out->rect[k] = v;
    // An explicit offset or position replaces the other.
    if (j["rect"].contains("pos")) out->rect.erase("offsets");
    if (j["rect"].contains("offsets")) out->rect.erase("pos");
  }

  // Checks the fields of one component and collects them in `entry`; used for "components" and for
  // "set". The enabled switch has no FieldInfo and is stored under a null field, which later steps
  // recognise it by.
  auto parseValues = [&](const ClassInfo& cls, const Json& fields, const std::string& where,
                         TemplateNode::ComponentSpec& entry) -> bool {
    for (const auto& [fname, value] : fields.items()) {
      if (fname == "type" || fname == "comment") continue;
      if (fname == "enabled") {
        if (!value.is_boolean()) return fail(where + ".enabled", "must be true or false");
        entry.values.push_back({nullptr, value});
        continue;
      }
      const FieldInfo* f = cls.findField(fname);
      if (!f) return fail(where + "." + fname, "'" + cls.name + "' has no field '" + fname + "'");
      if (isRefKind(f->kind)) {
        const bool list = f->kind == FieldKind::ObjectList || f->kind == FieldKind::ComponentList;
        // Null is a valid reference, also inside a list, where it keeps its position as an empty
        // entry.
        auto isRef = [](const Json& v) { return v.is_string() || v.is_null(); };
        if (list ? !(value.is_array() && std::all_of(value.begin(), value.end(), isRef))
                 : !isRef(value))
          return fail(where + "." + fname,
                      std::string("expected ") +
                          (list ? "a list of object paths" : "an object path") + " for a " +
                          fieldKindName(f->kind));
      } else {
        std::string why;
        // Bound here just to test the value; the resulting setter is dropped, and compile() binds
        // again once overrides have settled which value remains.
        if (!f->bind || !f->bind(value, &why)) return fail(where + "." + fname, why);
        if (check_) {
          if (auto bad = check_(f->kind, *f, value)) return fail(where + "." + fname, *bad);
        }
      }
      // A later value for the same field replaces an earlier one.
      std::erase_if(entry.values, [&](const auto& p) { return p.first == f; });
      entry.values.push_back({f, value});
    }
    return true;
  };

  if (j.contains("components")) {
    if (!j["components"].is_array()) return fail(here + ".components", "must be a list");
    for (std::size_t i = 0; i < j["components"].size(); ++i) {
      const Json& cj = j["components"][i];
      const std::string where = here + ".components[" + std::to_string(i) + "]";
      if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
        return fail(where, "a component is an object with a \"type\"");
      const std::string type = cj["type"].get<std::string>();
      const ClassInfo* cls = ClassRegistry::get().find(type);
      if (!cls) return fail(where, "unknown component type '" + type + "'");
      // instantiate() calls create without testing it, so a class that has none must be stopped
      // here.
      if (!cls->create) return fail(where, "'" + type + "' cannot be placed in a template");
      TemplateNode::ComponentSpec entry;
      entry.cls = cls;
      // The place includes the file name and travels with the entry, so an error found after the
      // part was copied into another template still names the file where the component was
      // written.
      entry.place = file.string() + ": " + where + "(" + type + ")";
      if (!parseValues(*cls, cj, where + "(" + type + ")", entry)) return false;
      // Appended after the components a part brought along. Listing a type the part already has
      // adds a second component; changing the existing one is done through "set".
      out->components.push_back(std::move(entry));
    }
  }
  if (j.contains("children")) {
    if (!j["children"].is_array()) return fail(here + ".children", "must be a list");
    for (std::size_t i = 0; i < j["children"].size(); ++i) {
      TemplateNode child;
      if (!parseNode(j["children"][i], here + ".children[" + std::to_string(i) + "]", file, &child,
                     error, depth + 1, myPath))
        return false;
      out->children.push_back(std::move(child));
    }
  }
  // Runs last so that a path can reach both the objects of the included part and the children
  // added just above. These paths start at this object, while references among the values set here
  // start at the file's root, like other references in the file.
  if (j.contains("set")) {
    if (!j["set"].is_object())
      return fail(here + ".set", "must map object paths to component values");
    for (const auto& [path, comps] : j["set"].items()) {
      const std::string where = here + ".set[\"" + path + "\"]";
      // findNode() takes and returns const nodes, but this one belongs to `out`, which is not
      // const, so writing through the pointer is allowed.
      TemplateNode* target = const_cast<TemplateNode*>(findNode(*out, path));
      if (!target) return fail(where, "no object at '" + path + "' in this object");
      if (!comps.is_object()) return fail(where, "must map component types to field values");
      for (const auto& [type, fields] : comps.items()) {
        if (type == "active") {
          if (!fields.is_boolean()) return fail(where + ".active", "must be true or false");
          target->active = fields.get<bool>();
          continue;
        }
        if (type == "rect") {
          std::string why;
          if (!checkRect(fields, &why)) return fail(where + ".rect", why);
          if (!target->rect.is_object()) target->rect = Json::object();
          for (const auto& [k, v] : fields.items()) target->rect[k] = v;
          if (fields.contains("pos")) target->rect.erase("offsets");
          if (fields.contains("offsets")) target->rect.erase("pos");
          continue;
        }
        // More objects inside a part: appended to the children of the object at the path, with
        // their references relative to this file's root as everywhere else in it.
        if (type == "children") {
          if (!fields.is_array()) return fail(where + ".children", "must be a list");
          // For the object "Menu" and the path "Body/List" this gives "Menu/Body/List", the parent
          // path from which parts among the new children derive their prefix.
          const std::string targetPath = joinPath(myPath, path);
          for (std::size_t i = 0; i < fields.size(); ++i) {
            TemplateNode child;
            if (!parseNode(fields[i], where + ".children[" + std::to_string(i) + "]", file, &child,
                           error,
                           depth + 1 + static_cast<int>(std::count(path.begin(), path.end(), '/')),
                           targetPath))
              return false;
            target->children.push_back(std::move(child));
          }
          continue;
        }
        const ClassInfo* cls = ClassRegistry::get().find(type);
        if (!cls) return fail(where, "unknown component type '" + type + "'");
        TemplateNode::ComponentSpec* entry = nullptr;
        // The first component that is of the named type or derived from it is taken, so a base
        // class name works as well.
        for (auto& c : target->components)
          if (c.cls->isA(*cls)) {
            entry = &c;
            break;
          }
        if (!entry) return fail(where, "the object has no '" + type + "' component");
        if (!fields.is_object()) return fail(where + "." + type, "must map fields to values");
        // The new values are collected aside and checked against the component's actual class, so
        // a field of a derived class can be set under the base class name. Each then replaces the
        // old value of its field; the enabled switch is replaced the same way, as its null field
        // compares equal.
        TemplateNode::ComponentSpec extra;
        extra.cls = entry->cls;
        if (!parseValues(*entry->cls, fields, where + "." + type, extra)) return false;
        for (auto& value : extra.values) {
          const FieldInfo* field = value.first;
          std::erase_if(entry->values, [field](const auto& p) { return p.first == field; });
          entry->values.push_back(std::move(value));
        }
      }
    }
  }
  return true;
}

// Walks down through `node` while `root` stays the same, because each path is looked up from the
// template's root. References copied in with a part are checked again here, in their rewritten
// form.
bool Templates::checkRefs(const TemplateNode& root, const TemplateNode& node,
                          const std::string& place, const std::filesystem::path& file,
                          std::string* error) {
  const std::string here = place + "(" + node.name + ")";
  for (std::size_t ci = 0; ci < node.components.size(); ++ci) {
    const auto& entry = node.components[ci];
    for (const auto& value : entry.values) {
      // Plain names rather than a structured binding: clang before 16 cannot capture a binding
      // in a lambda, and the web build is made with clang 14.
      const FieldInfo* f = value.first;
      const Json& v = value.second;
      if (!f || !isRefKind(f->kind)) continue;
      auto checkOne = [&](const Json& ref) -> bool {
        if (ref.is_null()) return true;
        const std::string path = ref.get<std::string>();
        if (path.starts_with("/")) return true;  // an object of the running world, bound when built
        const TemplateNode* target = findNode(root, path);
        const std::string where = entry.place + "." + f->name;
        if (!target) {
          *error = where + ": no object at '" + path + "' in the template";
          return false;
        }
        // Component references name an object, not a component, so that object also has to carry
        // the class the field expects.
        if ((f->kind == FieldKind::ComponentRef || f->kind == FieldKind::ComponentList) &&
            !nodeHas(*target, f->refClass)) {
          *error = where + ": the object at '" + path + "' has no " + f->refClass + " component";
          return false;
        }
        return true;
      };
      if (v.is_array()) {
        for (const auto& e : v)
          if (!checkOne(e)) return false;
      } else if (!checkOne(v)) {
        return false;
      }
    }
  }
  for (std::size_t i = 0; i < node.children.size(); ++i)
    if (!checkRefs(root, node.children[i], place + ".children[" + std::to_string(i) + "]", file,
                   error))
      return false;
  return true;
}

// Turns the node tree into flat lists, with each parent ahead of its children. Nodes and
// components are numbered in the order they are met, and instantiate() depends on meeting them in
// that same order.
bool Templates::compile(Template& t, std::string* error) const {
  TemplatePlan& plan = t.plan;
  // Paths as references name them, of twin names the first, as the check finds it.
  std::map<std::string, int> byPath;
  // Holds pointers into the template's own nodes, which stay unchanged while this runs; the list
  // does not outlive the call.
  struct Pending {
    int component;
    const FieldInfo* f;
    const Json* v;
    const std::string* place;
  };
  std::vector<Pending> pending;
  // A std::function, because the lambda calls itself by name.
  std::function<bool(const TemplateNode&, int, const std::string&)> add =
      [&](const TemplateNode& n, int parent, const std::string& path) {
        // The index the node will have once it is pushed below. That push happens before the
        // children are visited, so the parent index they receive is already valid.
        const int index = static_cast<int>(plan.nodes.size());
        TemplatePlan::NodePlan node;
        node.name = n.name;
        node.tag = n.tag;
        node.active = n.active;
        node.panel = n.panel;
        node.parent = parent;
        node.children = n.children.size();
        if (n.rect.is_object()) applyRect(node.rect, n.rect);
        // emplace keeps an entry that already exists, which is how the first of two equal paths
        // wins.
        byPath.emplace(path, index);
        for (const auto& entry : n.components) {
          TemplatePlan::ComponentPlan made;
          made.cls = entry.cls;
          // Counts components across the whole plan, not per node: with two on the first node, the
          // second node's first component gets slot 2.
          const int slot = static_cast<int>(plan.componentCount++);
          for (const auto& value : entry.values) {
            const FieldInfo* f = value.first;
            const Json& v = value.second;
            if (!f) {
              // A step without a setter carries the enabled switch in its second member; for other
              // steps that member is not read.
              made.steps.push_back({nullptr, v.get<bool>()});
            } else if (isRefKind(f->kind)) {
              pending.push_back({slot, f, &v, &entry.place});
            } else {
              std::string why;
              FieldInfo::Setter set = f->bind ? f->bind(v, &why) : nullptr;
              if (!set) {
                *error = entry.place + "." + f->name + ": " + why;
                return false;
              }
              made.steps.push_back({std::move(set), true});
            }
          }
          node.components.push_back(std::move(made));
        }
        plan.nodes.push_back(std::move(node));
        for (const auto& ch : n.children)
          if (!add(ch, index, joinPath(path, ch.name))) return false;
        return true;
      };
  if (t.kind == "scene") {
    // No object stands for a scene's root, so a reference to it resolves to index -1 and ends up
    // null.
    byPath[""] = -1;
    for (const auto& ch : t.root.children) {
      // Recorded before add() runs, when the number of nodes so far is the index this child is
      // about to get.
      plan.tops.push_back(static_cast<int>(plan.nodes.size()));
      if (!add(ch, -1, ch.name)) return false;
    }
  } else {
    plan.tops.push_back(0);
    if (!add(t.root, -1, "")) return false;
  }
  // Done after the walk, since a reference may point to a node that comes later and had no index
  // yet.
  for (const auto& p : pending) {
    TemplatePlan::Ref ref;
    ref.component = p.component;
    ref.field = p.f;
    if (p.f->kind == FieldKind::ComponentRef || p.f->kind == FieldKind::ComponentList)
      ref.refClass = ClassRegistry::get().find(p.f->refClass);
    ref.place = *p.place + "." + p.f->name;
    // A target is one of three things: a node index, a path into the running world, or, for null,
    // neither.
    auto target = [&](const Json& j) {
      TemplatePlan::Target to;
      if (j.is_null()) return to;
      const std::string path = j.get<std::string>();
      if (path.starts_with("/")) {
        to.absolute = path;  // an object of the running world, found when built
        return to;
      }
      auto it = byPath.find(path == "." ? "" : path);
      if (it != byPath.end()) to.node = it->second;
      return to;
    };
    if (p.v->is_array()) {
      for (const auto& e : *p.v) ref.targets.push_back(target(e));
    } else {
      // A single reference always yields exactly one target, even when null, which lets
      // instantiate() take the front without testing for an empty list.
      ref.targets.push_back(target(*p.v));
    }
    plan.refs.push_back(std::move(ref));
  }
  return true;
}

// Builds the objects under `parent` and returns the first top-level one, or null for a scene
// without objects. A scene may have several tops, and just the first is returned.
Object* Templates::instantiate(World& world, const Template& t, Object* parent) {
  const TemplatePlan& plan = t.plan;
  std::vector<Object*> objects(plan.nodes.size(), nullptr);
  std::vector<Component*> components;
  components.reserve(plan.componentCount);
  for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
    const TemplatePlan::NodePlan& n = plan.nodes[i];
    // A parent's index is lower than its children's, so its object is already in the list when
    // they need it. A negative index marks a top, which goes under the caller's parent.
    Object* o = world.createObject(n.name, n.parent < 0 ? parent : objects[n.parent]);
    objects[i] = o;
    o->setTag(n.tag);
    o->active_ = n.active;
    if (n.panel) o->markPanel();
    o->rect_ = n.rect;
    o->children_.reserve(n.children);
    o->components_.reserve(n.components.size());
    for (const auto& entry : n.components) {
      std::unique_ptr<Component> made = entry.cls->create();
      Component* c = made.get();
      // The component is tied to its object, owned by it and noted by the world before its values
      // are set. The raw pointer stays valid as the owning list grows, because the list moves
      // unique_ptrs, not the components.
      c->object_ = o;
      o->components_.push_back(std::move(made));
      world.noteCreated(c);
      for (const auto& step : entry.steps) {
        if (step.set)
          step.set(*c);
        else
          c->enabled_ = step.enabled;
      }
      // Pushed in plan order, so the position equals the slot compile() recorded for the
      // references.
      components.push_back(c);
    }
  }

  // The objects' own switches were set after they were made.
  world.bumpStructure();

  // A world path that finds nothing is reported and gives null, and building goes on. A null
  // reference gives null without a message.
  auto resolve = [&](const TemplatePlan::Target& to, const std::string& place) -> Object* {
    if (to.node >= 0) return objects[static_cast<std::size_t>(to.node)];
    if (to.absolute.empty()) return nullptr;
    Object* o = world.find(to.absolute);
    if (!o) world.error(place + ": no object at '" + to.absolute + "'");
    return o;
  };
  for (const auto& ref : plan.refs) {
    Component* c = components[static_cast<std::size_t>(ref.component)];
    auto componentOf = [&](Object* o) -> Component* {
      // Null was either intended or already reported by resolve(), so no second message is given.
      if (!o) return nullptr;
      Component* found = ref.refClass ? o->getComponent(*ref.refClass) : nullptr;
      if (!found)
        world.error(ref.place + ": '" + o->path() + "' has no " + ref.field->refClass +
                    " component");
      return found;
    };
    switch (ref.field->kind) {
      case FieldKind::ObjectRef:
        ref.field->setObject(*c, resolve(ref.targets.front(), ref.place));
        break;
      case FieldKind::ComponentRef:
        ref.field->setComponent(*c, componentOf(resolve(ref.targets.front(), ref.place)));
        break;
      case FieldKind::ObjectList: {
        std::vector<Object*> list;
        list.reserve(ref.targets.size());
        // Failed or null targets are kept as null entries, so positions in the list match those in
        // the template. The component list below does the same.
        for (const auto& to : ref.targets) list.push_back(resolve(to, ref.place));
        ref.field->setObjects(*c, list);
        break;
      }
      case FieldKind::ComponentList: {
        std::vector<Component*> list;
        list.reserve(ref.targets.size());
        for (const auto& to : ref.targets) list.push_back(componentOf(resolve(to, ref.place)));
        ref.field->setComponents(*c, list);
        break;
      }
      default:
        break;
    }
  }
  // Activation waits until the references are set, so code it runs finds them filled in. A top
  // that is switched off, or stands under an inactive parent, is not activated here.
  for (int i : plan.tops) {
    Object* o = objects[static_cast<std::size_t>(i)];
    if (o->activeInHierarchy()) o->activateTree();
  }
  return plan.tops.empty() ? nullptr : objects[static_cast<std::size_t>(plan.tops.front())];
}

}  // namespace lb
