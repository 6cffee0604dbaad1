#pragma once
// Tells a supervising systemd (Type=notify) where the gateway stands: ready once it serves,
// stopping when a stop begins. Nothing happens when no supervisor listens.

namespace tevo::gateway {

void NotifyReady();
void NotifyStopping();

}  // namespace tevo::gateway
