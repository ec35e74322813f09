#pragma once

#include <functional>

namespace lb::test {

// Runs `work` in a child process of its own and returns the child's peak memory in KiB as the
// kernel counted it, or -1 when the child did not end with `work` returning true. Memory that a
// piece of code would take is measured there without the test's own in the figure twice.
long peakKiBOfChild(const std::function<bool()>& work);

}  // namespace lb::test
