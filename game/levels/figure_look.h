#pragma once

#include <string>

namespace lb {
class Object;
}

// The colours of a cut-out figure, written as text so that a run's shared flags can keep them
// from one panel to the next: one line per picture below the figure, its path and its colour.
// Two figures built from the same rig share their paths, so one can be dressed as the other
// (the king who fell lies in the next level in his own robe; the drinking king keeps the grey
// hair he had).
namespace figureLook {

// Every picture below `figure`, its own included, shown or not.
std::string of(const lb::Object& figure);

// Gives the parts of `figure` that `look` names their colour. Lines that cannot be read and
// paths the figure does not have are passed over.
void dress(lb::Object& figure, const std::string& look);

}  // namespace figureLook
