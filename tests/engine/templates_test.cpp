// Templates: what a broken one is told, how included parts are bound, and panel loading.

#include "engine/io/templates/templates.h"
#include "engine/ui/ui.h"
#include "game/startup/prefabs.h"
#include "tests/engine/engine_fixture.h"

namespace {

// A component with every kind of field a template sets.
class Holder : public lb::Component {
  LB_COMPONENT(Holder)
 public:
  // Templates give a path here, read from the root of the file that declares the component. In a
  // part, it is then prefixed with the place where the part lands.
  lb::Object* target = nullptr;
  // The JSON value is an object path as for target, but what gets bound is the Image on that
  // object. A path to an object without one is refused when the template is read, as the WrongRef
  // case shows.
  lb::Image* icon = nullptr;
  // Entries keep their positions: a path that finds nothing at build time leaves a null in its
  // slot, so later entries do not shift.
  std::vector<lb::Object*> list;
  // The 0 matters: a Row that nobody overrides must still show it after another Row has been set
  // to 5.
  int count = 0;
  float speed = 1;
  std::string label;
  bool flag = false;
  lb::Color tint;
  // Records whether the reference was already there at wake time. Looking at target after the
  // build could not tell binding before awake from binding after it.
  void awake() override { awokeWithTarget = target != nullptr; }
  bool awokeWithTarget = false;
};

// The strings are the keys that templates use. A key not registered here is refused with "has no
// field", so a new member needs a line here before any JSON can set it.
LB_REGISTER(Holder, lb::Component) {
  b.field("target", &Holder::target)
      .field("icon", &Holder::icon)
      .field("list", &Holder::list)
      .field("count", &Holder::count)
      .field("speed", &Holder::speed)
      .field("label", &Holder::label)
      .field("flag", &Holder::flag)
      .field("tint", &Holder::tint);
}

// Lays down three templates that nest: Board includes Row twice and Shelf once, and Shelf includes
// Row again. One Board therefore holds three Rows, each reached in a different way: RowB through a
// set, RowC with an added component, RowA through two levels of parts.
class TemplateTest : public lbtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The templates know Holder only by its name in a string, so the class is asked for before any
    // of them is read.
    Holder::staticClass();
    // The paths are local to the part: "h1" and "h2" are its children and "." is its own root. h2
    // starts red so that an override to green, or a leak of that override into another Row, can be
    // seen.
    res.write("parts/Row.json", R"({ "root": {
      "components": [ { "type": "Holder", "target": "h1", "icon": "h2", "list": ["h1", "h2", "."] } ],
      "children": [ { "name": "h1", "components": [ { "type": "Image" } ] },
                    { "name": "h2", "components": [ { "type": "Image", "color": "#ff0000" } ] } ] } })");
    res.write("parts/Shelf.json", R"({ "root": {
      "children": [ { "name": "Box", "children": [ { "part": "Row", "name": "RowA" } ] } ] } })");
    // The root's own Holder points into the included parts, so its paths can be resolved only
    // against the tree with the parts filled in. Shelf is included without a name and takes the
    // name of the part, which the path "Shelf/Box/RowA/h1" relies on.
    res.write("panels/Board.json", R"({ "root": {
      "rect": { "anchors": "stretch" },
      "components": [ { "type": "Holder", "target": "Top/RowB/h2", "icon": "Shelf/Box/RowA/h1" } ],
      "children": [
        { "name": "Top", "children": [
          { "part": "Row", "name": "RowB", "rect": { "pos": [10, 20] },
            "set": { "h2": { "Image": { "color": "#00ff00" } }, "h1": { "active": false },
                     ".": { "Holder": { "count": 5 } } } } ] },
        { "part": "Shelf" },
        { "part": "Row", "name": "RowC", "components": [ { "type": "Holder", "target": "Top" } ] }
      ] } })");
  }
  // Needs makeWorld() to have run, since it builds in the fixture's world. Each call makes another
  // object named Canvas, so a test calls it once.
  lb::Object* canvas() {
    lb::Object* c = world->createObject("Canvas");
    c->add<lb::Canvas>();
    return c;
  }
};

// Each case writes one bad file, asks for it, and looks for three separate pieces in the error
// text: the file name, the place and the reason. Because they are matched as substrings, the
// wording around them may change freely.
TEST_F(TemplateTest, BrokenTemplatesNameTheFileThePlaceAndTheReason) {
  struct Case {
    // Doubles as the file name, so it must be unique among the cases and must match any reference
    // a template makes to itself, as in Loop and LoopA.
    const char* name;
    const char* json;
    const char* place;   // where in the file
    const char* reason;  // what is wrong
  };
  // A place is a path from the root with zero-based indices, followed by the component type or
  // child name in brackets: the Image colour of the first child A is
  // root.children[0](A).components[0](Image).color. Where the place is just ".json", the case pins
  // no position beyond the file name.
  const Case cases[] = {
      {"UnknownKey", R"({ "root": { "nmae": "x" } })", "root", "unknown key 'nmae'"},
      {"TopKey", R"({ "root": {}, "roots": [] })", "top level", "unknown key 'roots'"},
      {"UnknownType", R"({ "root": { "components": [ { "type": "Nope" } ] } })",
       "root.components[0]", "unknown component type 'Nope'"},
      {"UnknownField", R"({ "root": { "components": [ { "type": "Holder", "cuont": 1 } ] } })",
       "root.components[0](Holder).cuont", "has no field 'cuont'"},
      {"WrongKind", R"({ "root": { "components": [ { "type": "Holder", "count": "five" } ] } })",
       "root.components[0](Holder).count", "expected an integer"},
      {"WrongColour",
       R"({ "root": { "children": [ { "name": "A", "components": [ { "type": "Image", "color": "#12345" } ] } ] } })",
       "root.children[0](A).components[0](Image).color", "expected [r, g, b, a]"},
      {"HugeInt", R"({ "root": { "components": [ { "type": "Holder", "count": 1e20 } ] } })",
       "root.components[0](Holder).count", "integer"},
      {"MissingRef",
       R"({ "root": { "components": [ { "type": "Holder", "target": "Nowhere/Else" } ] } })",
       "root.components[0](Holder).target", "no object at 'Nowhere/Else'"},
      {"WrongRef",
       R"({ "root": { "children": [ { "name": "Plain" } ], "components": [ { "type": "Holder", "icon": "Plain" } ] } })",
       "root.components[0](Holder).icon", "has no Image component"},
      {"RefKind", R"({ "root": { "components": [ { "type": "Holder", "list": "h1" } ] } })",
       "root.components[0](Holder).list", "expected a list of object paths"},
      {"NoName", R"({ "root": { "children": [ { "rect": {} } ] } })", "root.children[0]",
       "needs a \"name\""},
      {"BadRect", R"({ "root": { "rect": { "anchors": "middle" } } })", "root.rect",
       "rect.anchors must be one of"},
      {"BadSet",
       R"({ "root": { "children": [ { "part": "Row", "name": "R", "set": { "h9": { "Image": { "fillAmount": 0 } } } } ] } })",
       "root.children[0](R).set[\"h9\"]", "no object at 'h9'"},
      {"SetNoComponent",
       R"({ "root": { "children": [ { "part": "Row", "name": "R", "set": { "h1": { "Text": { "text": "x" } } } } ] } })",
       "root.children[0](R).set[\"h1\"]", "has no 'Text' component"},
      {"Loop", R"({ "root": { "children": [ { "part": "Loop", "name": "again" } ] } })",
       "root.children[0].part", "'Loop' includes itself"},
      {"LoopA", R"({ "root": { "children": [ { "part": "LoopB", "name": "b" } ] } })",
       "LoopB.json: root.children[0].part", "'LoopA' includes itself"},
      {"MissingPart", R"({ "root": { "children": [ { "part": "Nowhere", "name": "n" } ] } })",
       "root.children[0].part", "no template named 'Nowhere'"},
      {"BadJson", "{\n  \"root\": {\n    \"name\": \"x\",,\n  }\n}", "line 3", "not valid JSON"},
      // The reader would keep the second list alone and drop the first's component unseen.
      {"KeyTwice",
       R"({ "root": { "components": [ { "type": "Image" } ], "name": "x",
                      "components": [ { "type": "Text" } ] } })",
       ".json", "the key 'components' is given twice"},
      // A number no value can hold: the reader refuses it in a way of its own.
      {"HugeNumber", R"({ "root": { "rect": { "pos": [1E9999, 0] } } })", ".json",
       "not valid JSON"},
  };
  // Closes the circle for the LoopA case: LoopA includes LoopB, which includes LoopA again. The
  // fault is found inside LoopB.json, yet the message must also name LoopA.json, the file that was
  // asked for.
  res.write("parts/LoopB.json",
            R"({ "root": { "children": [ { "part": "LoopA", "name": "a" } ] } })");
  // One world serves every case, so a refused template must not spoil the reading of the next. The
  // files are written after the world is made, which means they have to be found at the time of
  // the request.
  lb::World& w = makeWorld();
  for (const auto& c : cases) {
    res.write(std::string("panels/") + c.name + ".json", c.json);
    // Fresh for each case, so text left by an earlier failure cannot satisfy the checks.
    std::string err;
    EXPECT_EQ(w.templates().get(c.name, &err), nullptr) << c.name;
    EXPECT_NE(err.find(std::string(c.name) + ".json"), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.place), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
  }
}

TEST_F(TemplateTest, ASceneRootHoldsOnlyTheScenesObjects) {
  // The component on the root is what makes this scene invalid; the empty children list is allowed
  // to stand. Only the refusal and the file name are checked, not the wording of the reason.
  res.write("scenes/Odd.json",
            R"({ "index": 3, "root": { "components": [ { "type": "Image" } ], "children": [] } })");
  lb::World& w = makeWorld();
  std::string err;
  EXPECT_EQ(w.templates().get("Odd", &err), nullptr);
  EXPECT_NE(err.find("Odd.json"), std::string::npos) << err;
}

TEST_F(TemplateTest, PartsIncludedBySeveralTemplatesAreBoundWhereTheyLand) {
  lb::World& w = makeWorld();
  lb::Object* board = w.instantiate("Board", canvas());
  ASSERT_NE(board, nullptr);
  // Gives the first Holder on the object, which on RowC is the one from the part and not the one
  // added by Board. A missing object is recorded as a failure and gives null, so callers assert
  // before they use the result.
  auto holder = [&](const std::string& path) {
    lb::Object* o = w.find(path);
    EXPECT_NE(o, nullptr) << path;
    return o ? o->get<Holder>() : nullptr;
  };
  // Turns null into text, so an unbound reference fails as a readable mismatch instead of crashing
  // the test.
  auto pathOf = [](const lb::Object* o) { return o ? o->path() : std::string("null"); };

  Holder* rowB = holder("/Canvas/Board/Top/RowB");
  ASSERT_NE(rowB, nullptr);
  // "h1" in Row.json has become Top/RowB/h1. The set also makes that child inactive, so binding
  // has to find inactive objects too.
  EXPECT_EQ(pathOf(rowB->target), "/Canvas/Board/Top/RowB/h1");
  ASSERT_NE(rowB->icon, nullptr);
  EXPECT_EQ(rowB->icon->object().path(), "/Canvas/Board/Top/RowB/h2");
  ASSERT_EQ(rowB->list.size(), 3u);
  EXPECT_EQ(pathOf(rowB->list[2]), "/Canvas/Board/Top/RowB");
  EXPECT_EQ(rowB->count, 5);
  EXPECT_TRUE(rowB->awokeWithTarget);  // bound before anything wakes
  EXPECT_EQ(w.find("/Canvas/Board/Top/RowB")->anchoredPosition().x, 10);
  EXPECT_FALSE(w.find("/Canvas/Board/Top/RowB/h1")->activeSelf());
  // Six hex digits leave the alpha at 1.
  EXPECT_EQ(w.find("/Canvas/Board/Top/RowB/h2")->get<lb::Image>()->color, (lb::Color{0, 1, 0, 1}));

  // The same part elsewhere keeps its own values.
  Holder* rowC = holder("/Canvas/Board/RowC");
  ASSERT_NE(rowC, nullptr);
  // Would be 5 if the set on RowB had been written into the shared Row data instead of into its
  // own copy.
  EXPECT_EQ(rowC->count, 0);
  EXPECT_EQ(pathOf(rowC->target), "/Canvas/Board/RowC/h1");
  EXPECT_EQ(w.find("/Canvas/Board/RowC/h2")->get<lb::Image>()->color, (lb::Color{1, 0, 0, 1}));
  EXPECT_TRUE(w.find("/Canvas/Board/RowC/h1")->activeSelf());
  // A component added where the part is included is bound relative to the including file.
  const auto extra = w.find("/Canvas/Board/RowC")->getComponents(Holder::staticClass());
  // The part's own Holder comes first and the one added by the including file second; the index
  // below depends on that order.
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(pathOf(static_cast<Holder*>(extra[1])->target), "/Canvas/Board/Top");

  // A part inside a part: its references carry both prefixes.
  Holder* rowA = holder("/Canvas/Board/Shelf/Box/RowA");
  ASSERT_NE(rowA, nullptr);
  EXPECT_EQ(pathOf(rowA->target), "/Canvas/Board/Shelf/Box/RowA/h1");

  Holder* top = board->get<Holder>();
  EXPECT_EQ(pathOf(top->target), "/Canvas/Board/Top/RowB/h2");
  ASSERT_NE(top->icon, nullptr);
  EXPECT_EQ(top->icon->object().path(), "/Canvas/Board/Shelf/Box/RowA/h1");

  // Loaded on its own, the shelf binds relative to itself.
  lb::Object* shelf = w.instantiate("Shelf", nullptr);
  ASSERT_NE(shelf, nullptr);
  EXPECT_EQ(pathOf(holder("/Shelf/Box/RowA")->target), "/Shelf/Box/RowA/h1");
}

TEST_F(TemplateTest, ASetAddsChildrenAndMovesRectanglesInsideAPart) {
  // The shelf's box gets a row of its own and a new place; the rows' references are bound
  // relative to the including file, a part among them relative to where it lands.
  res.write("panels/Store.json", R"({ "root": {
      "components": [ { "type": "Holder", "target": "S/Box/Extra", "icon": "S/Box/Extra/Pic" } ],
      "children": [ { "part": "Shelf", "name": "S", "set": {
        "Box": { "rect": { "pos": [30, 40] }, "children": [
          { "name": "Extra", "components": [ { "type": "Holder", "target": "S/Box/RowA" } ],
            "children": [ { "name": "Pic", "components": [ { "type": "Image" } ] } ] },
          { "part": "Row", "name": "RowZ" } ] } } } ] } })");
  // The bad path sits in a child that exists only through a set. It must be caught when the
  // template is read, as get() builds nothing.
  res.write("panels/BadChildren.json", R"({ "root": { "children": [ { "part": "Shelf", "name": "S",
      "set": { "Box": { "children": [ { "name": "X", "components": [ { "type": "Holder", "target": "Nope" } ] } ] } } } ] } })");
  lb::World& w = makeWorld();
  lb::Object* store = w.instantiate("Store", canvas());
  ASSERT_NE(store, nullptr);
  auto pathOf = [](const lb::Object* o) { return o ? o->path() : std::string("null"); };
  EXPECT_EQ(w.find("/Canvas/Store/S/Box")->anchoredPosition().x, 30);
  EXPECT_EQ(pathOf(store->get<Holder>()->target), "/Canvas/Store/S/Box/Extra");
  ASSERT_NE(store->get<Holder>()->icon, nullptr);
  // The path starts with "S/" although Extra itself sits inside S/Box: children added by a set
  // count their paths from the root of Store, not from the object they are added to.
  EXPECT_EQ(pathOf(w.find("/Canvas/Store/S/Box/Extra")->get<Holder>()->target),
            "/Canvas/Store/S/Box/RowA");
  EXPECT_EQ(pathOf(w.find("/Canvas/Store/S/Box/RowZ")->get<Holder>()->target),
            "/Canvas/Store/S/Box/RowZ/h1");
  std::string err;
  EXPECT_EQ(w.templates().get("BadChildren", &err), nullptr);
  EXPECT_NE(err.find("no object at 'Nope'"), std::string::npos) << err;
}

TEST_F(TemplateTest, TwinSiblingsBindTheFirstAsTheCheckDid) {
  // "T/Pic" fits two objects, and only the Pic under the first T has an Image. If the check and
  // the binding chose different twins, the template would pass the check and still end up with a
  // null icon.
  res.write("panels/Twins.json", R"({ "root": {
      "components": [ { "type": "Holder", "icon": "T/Pic" } ],
      "children": [ { "name": "T", "children": [ { "name": "Pic", "components": [ { "type": "Image" } ] } ] },
                    { "name": "T", "children": [ { "name": "Pic" } ] } ] } })");
  lb::World& w = makeWorld();
  lb::Object* o = w.instantiate("Twins", nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->get<Holder>()->icon, nullptr);
  EXPECT_EQ(o->get<Holder>()->icon, o->child(0)->child(0)->get<lb::Image>());
}

TEST_F(TemplateTest, LoadUIMakesAStretchedPanelOnTopOfTheCanvas) {
  lb::World& w = makeWorld();
  lb::Object* c = canvas();
  // Takes sibling index 0, so the loaded panel has to come out at 1, the end of the list, which is
  // drawn on top.
  w.createObject("Old", c);
  lb::Object* p = Prefabs::LoadUI("Board");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->parent(), c);
  EXPECT_EQ(p->name(), "Board");
  EXPECT_EQ(p->siblingIndex(), 1);
  EXPECT_EQ(p->size().x, c->size().x);
  EXPECT_EQ(p->size().y, c->size().y);
  EXPECT_TRUE(p->isPanel());
  // Board contains several included parts, yet just one panel event may appear: parts inside a
  // panel do not count as panels.
  ASSERT_EQ(trace.of("panel").size(), 1u);
  EXPECT_EQ(trace.of("panel")[0]["op"], "create");
  EXPECT_EQ(trace.of("panel")[0]["name"], "Board");
  w.destroy(p);
  // The destroy event is looked for only once a frame has run after the call.
  frames(1);
  ASSERT_EQ(trace.of("panel").size(), 2u);
  EXPECT_EQ(trace.of("panel")[1]["op"], "destroy");
}

TEST_F(TemplateTest, LoadUIOfAMissingOrBrokenTemplateLogsAndReturnsNull) {
  // This file exists but cannot be read as a template, while NoSuchPanel has no file at all. Both
  // must end the same way for the caller.
  res.write("panels/Cracked.json", R"({ "root": { "components": [ { "type": "Nope" } ] } })");
  lb::World& w = makeWorld();
  canvas();
  for (const std::string name : {"NoSuchPanel", "Cracked"}) {
    // The counts below are exact, so events from the previous name have to go first.
    trace.events.clear();
    EXPECT_EQ(Prefabs::LoadUI(name), nullptr) << name;
    const auto logs = trace.of("log");
    const auto errors = trace.of("error");
    ASSERT_EQ(logs.size(), 1u) << name;
    ASSERT_EQ(errors.size(), 1u) << name;
    EXPECT_NE(logs[0]["text"].get<std::string>().find(name), std::string::npos);
    EXPECT_NE(errors[0]["text"].get<std::string>().find(name), std::string::npos);
    EXPECT_TRUE(trace.of("panel").empty());
  }
  // A failed load must not leave a half-built panel on the canvas.
  EXPECT_EQ(w.find("/Canvas")->childCount(), 0u);
  // The world goes on.
  frames(2);
  EXPECT_NE(Prefabs::LoadUI("Board"), nullptr);
  // Without a canvas the same holds.
  w.destroy(w.find("/Canvas"));
  // Lets the removal of the canvas take effect. Board loaded well just above, so the null that
  // follows can come only from the missing canvas.
  frames(1);
  trace.events.clear();
  EXPECT_EQ(Prefabs::LoadUI("Board"), nullptr);
  EXPECT_EQ(trace.of("error").size(), 1u);
  EXPECT_EQ(w.instantiate("NoSuchPart", nullptr), nullptr);
}

// A template is read once and built many times: each build has its own objects and values, and a
// reference to the running world is looked up when the template is built, not when it was read.
TEST_F(TemplateTest, EachBuildHasItsOwnObjectsAndFindsTheWorldAsItIsThen) {
  // "/Late" starts with a slash and is looked up in the running world, while "Pic" is a path
  // inside the template. No object named Late exists yet, and the template must still load and
  // build.
  res.write("panels/Card.json", R"({ "root": {
      "components": [ { "type": "Holder", "target": "Pic", "icon": "Pic", "list": ["/Late", "Pic"],
                        "count": 3, "label": "card", "tint": "#336699", "flag": true } ],
      "children": [ { "name": "Pic", "active": false, "rect": { "anchors": "stretch", "pos": [4, 5] },
                      "components": [ { "type": "Image", "enabled": false, "fillAmount": 0.5 } ] } ] } })");
  lb::World& w = makeWorld();
  lb::Object* first = w.instantiate("Card", nullptr);
  ASSERT_NE(first, nullptr);
  Holder* one = first->get<Holder>();
  // These edits touch the first build alone. If builds shared their values with the template, the
  // second would show 99, "changed", a clear tint and a full fill.
  one->count = 99;
  one->label = "changed";
  one->tint = lb::Color{0, 0, 0, 0};
  first->child(0)->get<lb::Image>()->fillAmount = 1;
  // Made between the two builds, so the same "/Late" entry is null in the first and bound in the
  // second.
  w.createObject("Late");
  lb::Object* second = w.instantiate("Card", nullptr);
  ASSERT_NE(second, nullptr);
  Holder* two = second->get<Holder>();
  EXPECT_EQ(two->count, 3);
  EXPECT_EQ(two->label, "card");
  // Each pair of hex digits is divided by 255: 0x33 is 51, which gives 0.2, and the other two give
  // 0.4 and 0.6.
  EXPECT_EQ(two->tint, (lb::Color{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}));
  EXPECT_TRUE(two->flag);
  lb::Object* pic = second->child(0);
  EXPECT_EQ(two->target, pic);
  EXPECT_NE(one->target, pic);
  EXPECT_EQ(two->icon, pic->get<lb::Image>());
  ASSERT_EQ(two->list.size(), 2u);
  EXPECT_EQ(two->list[0], w.find("/Late"));
  EXPECT_EQ(two->list[1], pic);
  EXPECT_EQ(one->list[0], nullptr);
  EXPECT_FALSE(pic->activeInHierarchy());
  EXPECT_FALSE(pic->get<lb::Image>()->enabled());
  EXPECT_FLOAT_EQ(pic->get<lb::Image>()->fillAmount, 0.5f);
  EXPECT_EQ(pic->rect().anchorMax.x, 1);
  // Stretching leaves no size of its own, even though the same rect also gives a position.
  EXPECT_EQ(pic->rect().sizeDelta.x, 0);
  EXPECT_EQ(pic->anchoredPosition().y, 5);
  int missing = 0;
  // Other errors may be in the trace, so only those that name the missing path are counted.
  for (const auto& e : trace.of("error"))
    if (e["text"].get<std::string>().find("no object at '/Late'") != std::string::npos) ++missing;
  EXPECT_EQ(missing, 1);  // the first build only
}

}  // namespace
