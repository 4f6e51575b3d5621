// The ZIP extraction component's interface: the one header its users
// include. It brings in the platform layer the interface is written in,
// the component's exceptions (zipextractor/errors.h), the entry record
// (zipextractor/entry.h) and TZipExtractor itself with its enumerations
// and events (zipextractor/component.h).
#pragma once

#include "zipextractor/base.h"
#include "zipextractor/errors.h"
#include "zipextractor/entry.h"
#include "zipextractor/component.h"
