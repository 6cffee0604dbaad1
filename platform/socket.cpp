#include "platform/socket.h"
