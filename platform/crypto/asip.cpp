#include "platform/crypto/asip.h"
