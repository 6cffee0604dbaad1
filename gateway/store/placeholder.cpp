#include "platform/logsink.h"
