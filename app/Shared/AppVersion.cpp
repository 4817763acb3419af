#include "Shared/AppVersion.h"
