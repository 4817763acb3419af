#pragma once
// JSON lines of one stored session: the envelope with the summary, then one
// line per sample whose snapshot decodes, in the order given (time order).
#include <filesystem>
#include <string>
#include <vector>

#include "Sessions/PowerSession.h"
#include "Sessions/PowerSessionStore.h"
#include "Sessions/PowerSessionSummary.h"
#include "Utilities/Date.h"

namespace pylonix::PowerSessionExport {

// Throws the encoder's error when a line holds a number that is not finite.
PowerSessionExportText text(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                            const PowerSessionSummary& summary, const std::vector<PowerSessionSample>& samples);

// Writes the lines to a new file beside `output` and renames it into place
// once complete and synced; on any failure the temporary file is removed,
// `output` is left as it was and PowerSessionStoreError (or the encoder's
// error) is thrown.
PowerSessionExportCounts file(const std::filesystem::path& output, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const std::vector<PowerSessionSample>& samples);

}  // namespace pylonix::PowerSessionExport
