#pragma once
// JSON lines of one stored session: the envelope with the summary, then one
// line per sample whose snapshot decodes, in the order given (time order).
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Utilities/Date.h"
#include "Utilities/ExportTarget.h"

namespace pylonix::PowerSessionExport {

// Hands the session's samples to the given sink in time order, a block at a
// time, so a long session is never held in memory whole.
using SampleBlocks = std::function<void(const std::function<void(std::span<const PowerSessionSample>)>&)>;

// Throws the encoder's error when a line holds a number that is not finite.
PowerSessionExportText text(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                            const PowerSessionSummary& summary, const SampleBlocks& samples);

// `output` opened as ExportTarget has it, refusing the store's own file at
// `storeFile` and its -wal, -shm and -journal companions; a refusal or
// failure throws PowerSessionStoreError.
ExportTarget openTarget(const std::filesystem::path& output, const std::optional<std::filesystem::path>& storeFile);

// Writes the lines to `target` and puts them in place once complete; on any
// failure PowerSessionStoreError (or the encoder's error) is thrown and the
// target, left uncommitted, keeps what it held.
PowerSessionExportCounts file(ExportTarget& target, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const SampleBlocks& samples);

}  // namespace pylonix::PowerSessionExport
