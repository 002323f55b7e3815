#include "platform/Speaker.h"
