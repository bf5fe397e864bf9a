#include "framework/core/assets.hpp"
