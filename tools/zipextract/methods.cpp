// zipextract decodes every method the method library has: its decoders are
// registered with the component before main runs.
#include "zipmethods.h"

namespace {

const bool kRegistered = (zipmethods::RegisterAll(), true);

}  // namespace
