// The log-in that a seed URL may carry in its user information ("user:password@").
#pragma once

#include <string>
#include <vector>

#include "spider/base/settings.h"

namespace spider {

// Removes the user information from every URL of `seeds` (normalised absolute URLs),
// so that no record, report, log line or database row holds a password, and makes the
// first one's user name and password (percent-decoded) the run's log-in, unless `s`
// already names a user. The log-in then goes where the settings' log-in goes.
void MoveURLLogin(std::vector<std::string>& seeds, Settings& s);

}  // namespace spider
