// The start-up file's interfaces live with the other main-system interfaces, so
// that components below the shell can use them.
#pragma once

#include "common/main_system.h"
