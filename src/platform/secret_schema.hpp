#pragma once
// The schema of this program's entries in the Secret Service: service and account attributes.
#include <libsecret/secret.h>

namespace meshlo::platform {

const SecretSchema* secret_schema();

}  // namespace meshlo::platform
