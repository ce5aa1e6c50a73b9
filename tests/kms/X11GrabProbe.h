// Whether a client other than the application can take the pointer now; it lets go at once.
// Apart from the tests so that Xlib's macros stay out of them.
#pragma once

bool anotherClientCanGrab();
