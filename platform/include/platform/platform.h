// The operating-system layer. Everything the portable code needs from the
// system goes through here; posix/ and win32/ implement it side by side.
// Callers see whole tasks and hard errors only: a failure that ends an
// operation is a platform::Exception carrying the system's text, smaller
// questions answer with a boolean or a sentinel value.
//
// Each concept has a header of its own; this one gathers the everyday ones
// for code that uses many of them. The rest (crypto.h, log_file.h,
// guarded_folder.h, private_folder.h, object_security.h, unnamed_file.h,
// and windows_support.h for the Windows code's own) are included where
// they are used.
#pragma once

#include "platform/attributes.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/text.h"
#include "platform/ui.h"

// Kept for the code that reached the standard library through this header.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
