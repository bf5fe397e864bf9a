#include <keybinder.h>
