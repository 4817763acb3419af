#pragma once
// JSON lines of one stored session: the envelope with the summary, then one
// line per sample whose snapshot decodes, in the order given (time order).
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "Sessions/PowerSession.h"
#include "Sessions/PowerSessionStore.h"
#include "Sessions/PowerSessionSummary.h"
#include "Utilities/Date.h"

namespace pylonix::PowerSessionExport {

// Hands the session's samples to the given sink in time order, a block at a
// time, so a long session is never held in memory whole.
using SampleBlocks = std::function<void(const std::function<void(std::span<const PowerSessionSample>)>&)>;

// Throws the encoder's error when a line holds a number that is not finite.
PowerSessionExportText text(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                            const PowerSessionSummary& summary, const SampleBlocks& samples);

// Writes the lines to a new file beside `output` and renames it into place
// once complete and synced; on any failure the temporary file is removed,
// `output` is left as it was and PowerSessionStoreError (or the encoder's
// error) is thrown.
PowerSessionExportCounts file(const std::filesystem::path& output, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const SampleBlocks& samples);

}  // namespace pylonix::PowerSessionExport
