#include "platform/core/application.h"

#include "velmora/version.h"

namespace vel {

const char* Application::version() { return VELMORA_VERSION; }

} // namespace vel
