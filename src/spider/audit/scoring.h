// Turns the measured fields of a page result into its judgement: issues, health score,
// severity and category.
#pragma once

#include "spider/base/types.h"

namespace spider {

// Rewrites r.Issues, r.HealthScore, r.Severity and r.Category from the other fields and
// changes nothing else. Each call starts from an empty issue list and a score of 100,
// so scoring twice gives the same result and a later call replaces an earlier one
// completely. A dead record gets its ErrorMsg (or "Unreachable") as the single issue,
// score 0; other records run the fixed check table, in which a body that could not be
// decoded (BodyError) is a finding of its own and stops the on-page checks, since
// nothing of the page was seen. Severity and category then follow from the findings by
// ClassifySeverity and ClassifyCategory.
void ScorePage(PageResult& r);

}  // namespace spider
