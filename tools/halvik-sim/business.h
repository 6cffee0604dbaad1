#pragma once
// Business requests "40", "50", "54", "60" answered with "41", "52", "56", "61": the head,
// sender, transaction id and signature are checked, then the request goes to the service
// named by its ServiceName (the central manager "TEVO_MANAGER"; others are echoed).

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

// A service of the central side: gets the checked request and its data.
using BusinessService = Outcome (*)(ConnContext& ctx, std::string_view request,
                                    std::string_view data);

Outcome HandleBusiness(ConnContext& ctx, std::string_view msg);

// Reply code of a business request code ("41" for "40"); empty when it is none.
std::string_view ReplyCodeFor(std::string_view requestCode);

// A reply to request with data; signed when the request was.
Outgoing BusinessReply(std::string_view request, std::string_view retCode, std::string_view note,
                       std::string_view data);

}  // namespace tevo::tools::halvik
