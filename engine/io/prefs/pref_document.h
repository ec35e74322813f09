#pragma once

// The preference store as one text document, for storages that keep a single value under a
// single key (the browser's storage): writing the whole document at once makes every batch
// all there or not there at all.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/prefs/pref_store.h"

namespace lb {

std::string writePrefDocument(const std::map<std::string, PrefStore::Value>& values);

// Reads a document back. Single entries that are not well formed are skipped with a line each
// in `warnings` (`name` says where they came from); a document that cannot be read at all gives
// nothing, with the reason in `error`.
std::optional<std::map<std::string, PrefStore::Value>> readPrefDocument(
    const std::string& text, const std::string& name, std::vector<std::string>* warnings,
    std::string* error);

}  // namespace lb
