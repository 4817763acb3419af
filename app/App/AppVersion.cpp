#include "App/AppVersion.h"
