// Keys pressed through XTest from a connection of the test's own, without starting a process:
// the keys are on the server when the call returns. Apart from the tests so that Xlib's macros
// stay out of them.
#pragma once

// Control, Alt and Escape held together, then let go in reverse order.
bool pressControlAltEscape();
