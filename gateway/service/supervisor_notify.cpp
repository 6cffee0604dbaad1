#include "gateway/service/supervisor_notify.h"

#include <systemd/sd-daemon.h>

namespace tevo::gateway {

// sd_notify is a no-op without NOTIFY_SOCKET in the environment.
void NotifyReady() { (void)sd_notify(0, "READY=1\nSTATUS=Service is started"); }
void NotifyStopping() { (void)sd_notify(0, "STOPPING=1\nSTATUS=Stopping"); }

}  // namespace tevo::gateway
