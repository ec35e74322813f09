#pragma once

namespace lb {
// Makes every engine component class known by name (templates and scripts name them).
void registerEngineClasses();
}  // namespace lb
