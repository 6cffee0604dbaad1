#pragma once
// Texts of the transaction log: gate log lines and console lines. Each gate log line
// carries its own "\r\n".

namespace tevo::gateway::store::text {

// Gate log: today's database could not be created or opened at the day's first record.
inline constexpr char kLogOpenErrorRollOver[] = "LogOpen Error!\r\n";
// Gate log: the day's database could not be opened at start-up.
inline constexpr char kLogOpenErrorStartUp[] = "LogOpen error!\r\n";
// Console, around the roll-over to a new day's database (its name).
inline constexpr char kConRollOverIn[] = "WriteReqLog  %s in\r\n";
inline constexpr char kConRollOverOut[] = "WriteReqLog  %s Out\r\n";

// Gate log: a database file whose header cannot be what this gateway writes (our own line).
inline constexpr char kLogBadHeader[] = "ZdbOpen %s: bad header\r\n";
inline constexpr char kLogTornTail[] = "ZdbOpen %s: %lld bytes of a record cut short by a crash dropped\r\n";
inline constexpr char kLogDamagedAside[] = "ZdbOpen %s: damaged, kept as %s; a new log is started\r\n";

// Name of a day's database below GatePath (which ends in a backslash): GatePath, date.
inline constexpr char kTransLogNameFormat[] = "%sLog\\%sAppLog";

}  // namespace tevo::gateway::store::text
