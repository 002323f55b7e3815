#include "platform/MusicMacro.h"
