// The shared state of the front end's text passes.
#include "frontend/textpass.h"

TextPassState TextPass;
