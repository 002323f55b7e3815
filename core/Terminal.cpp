#include "core/Terminal.h"
