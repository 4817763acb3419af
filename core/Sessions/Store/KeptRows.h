#pragma once
// What every row the store keeps for a session shares, its digest's
// (SessionDigests) and its summary's kept beside it (KeptSummaries): the
// computation it came from, how it is told to be still the session's, and
// how what it holds is coded.
#include <functional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/JsonOptions.h"

namespace pylonix::KeptRows {

// Raised whenever the summary or report computation changes what it gives,
// so rows of an earlier computation are computed anew.
inline constexpr int format = 3;

// Exact: dates keep their microseconds, doubles their every bit.
inline constexpr json::Options coding{.exactDates = true};

// True for the sessions whose rows are kept: those that have ended.
bool keeps(const PowerSession& session);

// Hands `use` the `column` of the row `table` keeps for `session` as it is
// now (this format, same start, end and interval). Nothing for a session
// whose rows are not kept, or a row not there. Never throws, but for what
// `use` throws.
void readKept(SQLite::Database& db, const PowerSession& session, const char* column, const char* table,
              const std::function<void(std::string_view)>& use);
// The condition that the row of `table` is kept for a session as it is
// now: its id, this format, the session's start, end and interval. The
// session's are the columns of the row of the table of sessions named
// `sessions`, when it has ended, or the parameters from `first` on that
// bindSessionCopy() binds.
std::string keptCopyOf(std::string_view table, std::string_view sessions);
std::string keptCopyOf(std::string_view table, int first);
// The condition that a row of the table `sessions` is the session whose
// parameters bindSessionCopy() binds from `first` on, as the caller has it,
// and ended.
std::string sameSessionCopy(int first);
// Binds the id, start, end and interval of `session` from parameter `first` on.
void bindSessionCopy(SQLite::Statement& statement, int first, const PowerSession& session);

}  // namespace pylonix::KeptRows
