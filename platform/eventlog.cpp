#include "platform/eventlog.h"
