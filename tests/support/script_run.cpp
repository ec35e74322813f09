/*
 * Runs a script inside the test process and turns its trace into events that tests can query. The
 * text is parsed first, and a parse error ends the run before anything starts. The queries all
 * filter the stored events through of(), so they keep trace order.
 */
#include "tests/support/script_run.h"

#include <sstream>
#include <variant>

#include "app/app_lib/script_parse.h"
#include "tests/support/trace.h"

namespace lb::test {

std::vector<Json> ScriptRun::of(const std::string& kind) const {
  return eventsOf(events, kind);
}

std::vector<Json> ScriptRun::dumps(const std::string& path) const {
  std::vector<Json> out;
  for (const auto& e : of("dump"))
    if (e.value("path", "") == path) out.push_back(e);
  return out;
}

Json ScriptRun::lastDump(const std::string& path) const {
  const auto all = dumps(path);
  return all.empty() ? Json() : all.back();
}

bool ScriptRun::panelCreated(const std::string& name) const {
  for (const auto& e : of("panel"))
    if (e.value("op", "") == "create" && e.value("name", "") == name) return true;
  return false;
}

std::string ScriptRun::failure() const {
  // An event without "ok" counts as passed.
  for (const auto& e : of("expect"))
    if (!e.value("ok", true)) return e.dump();
  return errors;
}

ScriptRun runScriptText(const std::string& text, ScriptOptions options) {
  ScriptRun r;
  auto parsed = script::parse(text);
  if (const auto* err = std::get_if<script::ParseError>(&parsed)) {
    r.errors = "line " + std::to_string(err->line) + ": " + err->message;
    return r;
  }
  r.parsed = true;
  std::ostringstream trace, errors;
  // Replaces streams the caller may have set; both locals outlive runScript() and are read only
  // after it returns.
  options.trace = &trace;
  options.errors = &errors;
  r.status = runScript(std::get<script::Script>(parsed), options);
  r.errors = errors.str();
  r.events = parseTrace(trace.str());
  return r;
}

}  // namespace lb::test
