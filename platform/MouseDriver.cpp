#include "platform/MouseDriver.h"
