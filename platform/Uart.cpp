#include "platform/Uart.h"
