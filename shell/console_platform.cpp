#include "shell/console_platform.h"
