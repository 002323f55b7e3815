#include "platform/Cpu.h"
