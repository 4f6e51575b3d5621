// The system side of the space check: the payload's entries from the
// extraction component, the volume's free space, the date-times of files
// already in the folder.
#pragma once

#include "wide.h"
#include "wizard/space_check.h"
#include "zipextractor.h"

namespace wizard_win32 {

// Free space for this user (quotas included) and the allocation unit of the
// volume holding `folder`, or of its nearest existing parent when the
// folder is not made yet.
bool VolumeSpaceOf(const WideString& folder, wizard::TVolumeSpace& space);

// The check's system calls over `extractor`'s payload.
wizard::TSpaceOps SystemSpaceOps(zipcomp::TZipExtractor& extractor);

}  // namespace wizard_win32
