#include "platform/GraphicsMacro.h"
