// The style the program's windows are drawn in.
#pragma once

namespace orlen2 {

// The platform's own style (or the one named with -style), with one change:
// the arrow of a menu bar's overflow button is the style's built-in drawing
// rather than its PNG files. Qt reads those through an image reader that
// first asks every image-format plugin, and so loads each of them from disk:
// a twentieth of the editor's start-up, for a button its fixed-size window
// never shows. Call once, after the application and before the first window.
//
// On Windows the style is left as it is: the program's Qt there is static
// and carries no image-format plugin, so there is nothing to load, and the
// system's own style stays unwrapped.
void UseApplicationStyle();

} // namespace orlen2
