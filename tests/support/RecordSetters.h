#pragma once
// A session's status and source set after it is built; the program writes them
// only through the store's queries.
#include <string>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

inline void setStatus(PowerSession& session, PowerSessionStatus status) {
    session.statusRaw = std::string(rawValue(status));
}

inline void setSource(PowerSession& session, PowerSessionSource source) {
    session.sourceRaw = std::string(rawValue(source));
}

}  // namespace pylonix
