// The shared stream buffer and line of the front end's text passes.
#include "frontend/textpass.h"

uint8_t TextBuffer[TextBufferSize];
ShortString LineBuffer;
