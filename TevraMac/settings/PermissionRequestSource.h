#pragma once

namespace tevra {

// Who asked for a permission prompt.
enum class PermissionRequestSource {
    onboarding, // the pass at launch
    user        // a click on the Permissions page
};

} // namespace tevra
